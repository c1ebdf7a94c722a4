/*
 * Checks the zenity and osascript port dialogs by putting a scripted fake of each program on PATH.
 * Each case compares the returned DialogAnswer and the exact argument lists the fake logged.
 * run_cases gives every case a fresh directory, fake and environment, so the fake's call counter
 * starts at 1 each time. kInUse8000, kAsk8000 and entry() spell out the wording and labels the
 * dialogs must pass. Further tests cover when zenity counts as unavailable and which program the
 * dialog chain picks.
 */
#include "launcher/port_dialogs.hpp"

#include "launcher_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace ombrix;
using namespace ombrix::test;
using Strings = std::vector<std::string>;
using Reply = FakeProgram::Reply;

namespace {

// The question text for port 8000, with each of the three outcomes explained on its own line.
const std::string kInUse8000 =
    "Port 8000 is already in use.\n\nStop and reuse: stop the process on this port.\n"
    "Choose Port: pick a different port.\nCancel: exit.";
// zenity's OK button is "Stop and reuse" (exit 0) and its cancel button is "Choose Port" (exit 1),
// as the PortInUseQuestion cases show.
const Strings kAsk8000 = {"--question", "--text", kInUse8000, "--ok-label", "Stop and reuse", "--cancel-label", "Choose Port"};
// Follow-up entries after a port-in-use question suggest the next port, for example "8001" after
// 8000.
Strings entry(const std::string& suggested) {
  return {"--entry", "--text", "Enter a port (1024-65535):", "--entry-text", suggested};
}

// replies are the fake's outputs in call order, and calls lists every argument vector it must have
// logged.
struct DialogCase {
  const char* name;
  std::vector<Reply> replies;
  DialogAnswer answer;
  std::vector<Strings> calls;
};

// Runs `ask` against a fake `program` on PATH (with a display for zenity).
void run_cases(const std::string& program, const std::function<DialogAnswer()>& ask, const std::vector<DialogCase>& cases) {
  for (const auto& c : cases) {
    TempDir dir;
    FakeProgram fake(dir.path(), program, c.replies);
    ScopedEnv env;
    // WAYLAND_DISPLAY is unset, so only DISPLAY=:99 lets zenity count as able to show a window.
    env.set("PATH", path_with(dir.path())).set("DISPLAY", ":99").set("WAYLAND_DISPLAY", std::nullopt);
    // A dialog that calls the fake more times than it has replies gets exit 99, and the extra call
    // also shows in the compared list.
    EXPECT_EQ(ask(), c.answer) << c.name;
    EXPECT_EQ(fake.calls(), c.calls) << c.name;
  }
}

}  // namespace

// Surrounding blanks and the newline are trimmed. Cancel, non-numbers, empty input and 0 all mean
// exit. 70000 is passed on unchanged for the caller to range-check, and a number too large for int
// becomes INT32_MAX.
TEST(ZenityForm, StartupQuestion) {
  run_cases("zenity", [] { return zenity_startup_port(8000); },
            {
                {"typed port", {{0, " 9123\n"}}, DialogAnswer::number(9123), {entry("8000")}},
                {"cancel", {{1, ""}}, DialogAnswer::exit(), {entry("8000")}},
                {"not a number", {{0, "80x\n"}}, DialogAnswer::exit(), {entry("8000")}},
                {"empty", {{0, "\n"}}, DialogAnswer::exit(), {entry("8000")}},
                {"zero", {{0, "0\n"}}, DialogAnswer::exit(), {entry("8000")}},
                {"out of range is passed on", {{0, "70000\n"}}, DialogAnswer::number(70000), {entry("8000")}},
                {"huge stays out of range", {{0, "99999999999999999999\n"}}, DialogAnswer::number(INT32_MAX), {entry("8000")}},
            });
}

// Exit 0 reuses 8000. Exit 1 opens an entry suggesting 8001; its number is returned, while cancel
// or junk gives exit. Any other status, such as 5, gives exit without a second dialog.
TEST(ZenityForm, PortInUseQuestion) {
  run_cases("zenity", [] { return zenity_port_in_use(8000); },
            {
                {"stop and reuse", {{0, ""}}, DialogAnswer::number(8000), {kAsk8000}},
                {"choose port", {{1, ""}, {0, "8042\n"}}, DialogAnswer::number(8042), {kAsk8000, entry("8001")}},
                {"choose port then cancel", {{1, ""}, {1, ""}}, DialogAnswer::exit(), {kAsk8000, entry("8001")}},
                {"choose port then junk", {{1, ""}, {0, "soon"}}, DialogAnswer::exit(), {kAsk8000, entry("8001")}},
                {"other exit status", {{5, ""}}, DialogAnswer::exit(), {kAsk8000}},
            });
}

// zenity is unavailable without a non-empty DISPLAY or WAYLAND_DISPLAY, when it is not on PATH, or
// when it cannot be started. WAYLAND_DISPLAY alone is enough.
TEST(ZenityForm, UnavailableWithoutDisplayProgramOrStart) {
  TempDir dir;
  FakeProgram zenity(dir.path(), "zenity", {{0, "9000\n"}});
  TempDir empty;
  TempDir broken;
  write_file(broken.path() / "zenity", "#!/nonexistent/interpreter\n");
  // owner_all makes the script executable, so the failure comes from the interpreter it names, not
  // from permissions.
  std::filesystem::permissions(broken.path() / "zenity", std::filesystem::perms::owner_all);
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> display, wayland;
    bool available;
  };
  const std::vector<Case> cases = {
      {"no display at all", path_with(dir.path()), std::nullopt, std::nullopt, false},
      {"empty display variables", path_with(dir.path()), "", "", false},
      {"wayland only", path_with(dir.path()), std::nullopt, "wayland-0", true},
      {"not on PATH", empty.str(), ":99", std::nullopt, false},
      {"cannot be started", path_with(broken.path()), ":99", std::nullopt, false},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("PATH", c.path).set("DISPLAY", c.display).set("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(zenity_startup_port(8000).is_unavailable(), !c.available) << c.name;
    EXPECT_EQ(zenity_port_in_use(8000).is_unavailable(), !c.available) << c.name;
  }
  // Only the one available case reached the fake (two questions).
  EXPECT_EQ(zenity.calls().size(), 2u);
}

// Each osascript dialog is one -e script, and the answer is read from stdout. A non-zero status
// means exit even when a port was printed. The buttons list puts Cancel first and makes "Stop and
// reuse" the default.
TEST(OsascriptForm, ScriptsAndAnswers) {
  const std::string prompt8000 = "text returned of (display dialog \"Enter a port (1024-65535):\" default answer \"8000\")";
  const std::string prompt8001 = "text returned of (display dialog \"Enter a port (1024-65535):\" default answer \"8001\")";
  const std::string buttons = "button returned of (display dialog \"" + kInUse8000 +
                              "\" buttons {\"Cancel\",\"Choose Port\",\"Stop and reuse\"} default button \"Stop and reuse\")";
  run_cases("osascript", [] { return osascript_startup_port(8000); },
            {
                {"typed port", {{0, "9001\n"}}, DialogAnswer::number(9001), {{"-e", prompt8000}}},
                {"cancel", {{1, "9001\n"}}, DialogAnswer::exit(), {{"-e", prompt8000}}},
            });
  // A stdout of "Choose Port" leads to a second script, an entry suggesting 8001.
  run_cases("osascript", [] { return osascript_port_in_use(8000); },
            {
                {"stop and reuse", {{0, "Stop and reuse\n"}}, DialogAnswer::number(8000), {{"-e", buttons}}},
                {"choose port", {{0, "Choose Port\n"}, {0, "8100\n"}}, DialogAnswer::number(8100),
                 {{"-e", buttons}, {"-e", prompt8001}}},
                {"choose port, prompt cancelled", {{0, "Choose Port\n"}, {1, ""}}, DialogAnswer::exit(),
                 {{"-e", buttons}, {"-e", prompt8001}}},
                {"cancel button", {{1, ""}}, DialogAnswer::exit(), {{"-e", buttons}}},
            });
}

// Without any display both questions report unavailable rather than falling back to osascript.
// Once DISPLAY is set, zenity's 9002 is returned.
TEST(DialogChain, LinuxFallsThroughToZenityOnly) {
  // osascript on PATH is ignored off macOS; zenity is used when it can show a window.
  TempDir dir;
  FakeProgram osascript(dir.path(), "osascript", {{0, "9001\n"}});
  FakeProgram zenity(dir.path(), "zenity", {{0, "9002\n"}});
  ScopedEnv env;
  env.set("PATH", path_with(dir.path())).set("DISPLAY", std::nullopt).set("WAYLAND_DISPLAY", std::nullopt);
  EXPECT_TRUE(ask_startup_port(8000).is_unavailable());
  EXPECT_TRUE(ask_port_in_use(8000).is_unavailable());
  env.set("DISPLAY", ":99");
  EXPECT_EQ(ask_startup_port(8000), DialogAnswer::number(9002));
  EXPECT_TRUE(osascript.calls().empty());
}
