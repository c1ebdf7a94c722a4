/*
 * Drives launch() and open_url_in_browser() end to end with fake zenity and xdg-open scripts put
 * first on PATH, variables set through ScopedEnv, and standard output captured to a file. Each
 * test writes its fakes into a TempDir and sets the environment before the call, then reads the
 * fakes' logged calls afterwards. The callback given to launch takes the place of serving: its
 * return value becomes launch's status, and it records what it saw while it ran.
 */
#include "common/browser_opener.hpp"
#include "launcher/launcher.hpp"

#include "launcher_fixtures.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

using namespace ombrix;
using namespace ombrix::test;
using Strings = std::vector<std::string>;

namespace {

// The variables launch() reads or writes, cleared for a test.
void clean_launch_env(ScopedEnv& env) {
  // WAYLAND_DISPLAY is cleared as well, so whether zenity can show a window rests only on the
  // DISPLAY each test sets.
  for (const char* name : {"CORVANTA_PROMPT_INITIAL_PORT", "CORVANTA_OPEN_BROWSER", "CORVANTA_OPEN_PATH",
                           "CORVANTA_LAUNCH_HOST", "CORVANTA_LAUNCH_PORT", "WAYLAND_DISPLAY"}) {
    env.set(name, std::nullopt);
  }
}

// A variable that is set but empty yields the empty string, not fallback.
std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

// Running, as opposed to gone or a zombie left by a kill.
bool running(pid_t pid) {
  // The stat line is the pid, the command name in parentheses, then a one-letter state; the name
  // may itself contain ')', so the last one is searched for. For "42 (sleep) S ...", ')' is at
  // index 9 and index 11 holds 'S'.
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  // Text with no ')' gives false, as does the state 'Z'.
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Polls every 50 ms. done is checked before the deadline after each sleep, so a condition met
// during the final interval still returns true.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace

// Both ways of cancelling must make launch return 0 without serving, printing or exporting
// CORVANTA_LAUNCH_PORT, after exactly one zenity call.
TEST(Launch, CancelledDialogExitsQuietly) {
  BusyPort busy(free_port());
  ASSERT_TRUE(busy.held());
  struct Case {
    const char* name;
    std::optional<std::string> prompt;
    int preferred;
    std::vector<FakeProgram::Reply> replies;
  };
  // The second case turns the start-up prompt off with "0" and prefers the held port, so the first
  // and only dialog is the port-in-use question, closed with status 5.
  const std::vector<Case> cases = {
      {"start-up prompt cancelled", std::nullopt, 8000, {{1, ""}}},
      {"port-in-use question cancelled", "0", busy.port(), {{5, ""}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FakeProgram zenity(dir.path(), "zenity", c.replies);
    ScopedEnv env;
    clean_launch_env(env);
    env.set("PATH", path_with(dir.path())).set("DISPLAY", ":99").set("CORVANTA_OPEN_BROWSER", "0");
    env.set("CORVANTA_PROMPT_INITIAL_PORT", c.prompt);
    bool served = false;
    CapturedStdout out(dir.path() / "stdout");
    // The callback returns 3, so a status of 0 shows it was never reached.
    const int status = launch("127.0.0.1", c.preferred, [&](const std::string&, int) {
      served = true;
      return 3;
    });
    EXPECT_EQ(out.finish(), "") << c.name;
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_FALSE(served) << c.name;
    EXPECT_EQ(std::getenv("CORVANTA_LAUNCH_PORT"), nullptr) << c.name;
    EXPECT_EQ(zenity.calls().size(), 1u) << c.name;
  }
}

TEST(Launch, AnnouncesAddressBeforeServing) {
  // The start-up prompt names the port, so the test does not depend on 8000 being free.
  const int port = free_port();
  TempDir dir;
  FakeProgram zenity(dir.path(), "zenity", {{0, std::to_string(port) + "\n"}});
  ScopedEnv env;
  clean_launch_env(env);
  env.set("PATH", path_with(dir.path())).set("DISPLAY", ":99").set("CORVANTA_OPEN_BROWSER", " False ");

  const std::string expected = "OMBRIX_HOST=127.0.0.1\nOMBRIX_PORT=" + std::to_string(port) + "\n";
  std::string seen_by_server, launch_env;
  CapturedStdout out(dir.path() / "stdout");
  const int status = launch([&](const std::string& host, int served_port) {
    // Read while the callback runs, so both announcement lines must already be flushed to the file
    // before serving starts.
    seen_by_server = out.so_far();
    launch_env = env_or("CORVANTA_LAUNCH_HOST", "") + " " + env_or("CORVANTA_LAUNCH_PORT", "");
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(served_port, port);
    // Long enough for a browser that should not open to have been asked to.
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    return 7;
  });
  EXPECT_EQ(out.finish(), expected);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(seen_by_server, expected) << "both lines are flushed before the application is built";
  EXPECT_EQ(launch_env, "127.0.0.1 " + std::to_string(port));
  // There is exactly one call, the start-up entry. The typed port is free, so no port-in-use
  // question follows.
  EXPECT_EQ(zenity.calls(), (std::vector<Strings>{{"--entry", "--text", "Enter a port (1024-65535):", "--entry-text", "8000"}}));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "xdg-open.count"));
}

// An empty CORVANTA_OPEN_BROWSER counts as on, and CORVANTA_OPEN_PATH "widget" is appended as
// "/widget" to the served address.
TEST(Launch, OpensTheStudioPathInTheBrowser) {
  const int port = free_port();
  TempDir dir;
  FakeProgram xdg_open(dir.path(), "xdg-open", {{0, ""}});
  ScopedEnv env;
  clean_launch_env(env);
  env.set("PATH", path_with(dir.path())).set("CORVANTA_PROMPT_INITIAL_PORT", "0");
  env.set("CORVANTA_OPEN_BROWSER", "").set("CORVANTA_OPEN_PATH", "widget");

  CapturedStdout out(dir.path() / "stdout");
  EXPECT_EQ(launch("127.0.0.1", port, [](const std::string&, int) { return 0; }), 0);
  out.finish();
  // The browser is opened on another thread, so launch may return before xdg-open has run. Polling
  // for up to 5 s avoids that race.
  ASSERT_TRUE(wait_for([&] { return !xdg_open.calls().empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(xdg_open.calls(), (std::vector<Strings>{{"http://127.0.0.1:" + std::to_string(port) + "/widget"}}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the opener thread finish
}

// true when the opener exits 0, even though it leaves a background child running; false when it
// exits non-zero or is not on PATH.
TEST(OpenUrl, ReportsOutcomeAndLeavesTheBrowserRunning) {
  TempDir dir;
  // Like a real opener that starts a browser: the child outlives it and keeps
  // whatever output it inherited.
  write_script(dir.path(), "xdg-open",
               "sleep 30 &\necho $! > '" + (dir.path() / "browser.pid").string() + "'\n"
               "printf '%s\\n' \"$@\" > '" + (dir.path() / "args").string() + "'\nexit 0");
  ScopedEnv env;
  env.set("PATH", path_with(dir.path()));
  EXPECT_TRUE(open_url_in_browser("http://127.0.0.1:1234/x"));
  // The args file is read right after the call, which relies on the opener having finished by the
  // time open_url_in_browser returns.
  EXPECT_EQ(read_file(dir.path() / "args"), "http://127.0.0.1:1234/x\n");
  // The pid the script recorded for its background sleep must still be alive, and it is then
  // killed so it does not linger for 30 s.
  const pid_t browser = std::stoi(read_file(dir.path() / "browser.pid"));
  EXPECT_TRUE(running(browser)) << "the started browser must survive the opener";
  ::kill(browser, SIGKILL);

  TempDir failing;
  // An opener that exits 3 must give false after being called exactly once.
  FakeProgram refuses(failing.path(), "xdg-open", {{3, ""}});
  env.set("PATH", path_with(failing.path()));
  EXPECT_FALSE(open_url_in_browser("http://127.0.0.1:1234/"));
  EXPECT_EQ(refuses.calls().size(), 1u);

  TempDir empty;
  // PATH holds only an empty directory, so no opener is found.
  env.set("PATH", empty.str());
  EXPECT_FALSE(open_url_in_browser("http://127.0.0.1:1234/"));
}
