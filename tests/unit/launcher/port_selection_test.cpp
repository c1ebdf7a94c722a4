/*
 * Tests select_port and the environment switches behind it. Most tests inject Scripted hooks:
 * their dialogs pop answers from queues, and their probes consult sets of free and freeable ports.
 * Each test then compares the result with the recorded questions, probes and stop attempts. The
 * PortSelectionReal tests repeat the rules with the default probes and dialog chain, holding ports
 * busy with BusyPort and faking zenity on PATH. CORVANTA_PROMPT_INITIAL_PORT is set in each test
 * to turn the start-up prompt on or off.
 */
#include "launcher/port_selection.hpp"

#include "launcher_fixtures.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <set>

using namespace ombrix;
using namespace ombrix::test;
using Strings = std::vector<std::string>;
using Reply = FakeProgram::Reply;

namespace {

// Injected questions and probes with scripted answers; records what was asked.
struct Scripted {
  // Answers are used front to back, one per question. Running out records a test failure and
  // answers exit.
  std::deque<DialogAnswer> startup_answers;
  std::deque<DialogAnswer> in_use_answers;
  std::set<int> free_ports;
  // A successful stop inserts the port into free_ports, so later probes of it succeed.
  std::set<int> freeable_ports;  // stopping their processes frees them
  // When true, every probe reports free whatever free_ports holds.
  bool all_free = false;

  // Each hook appends the port it was given, in call order.
  std::vector<int> startup_asked, in_use_asked, probed, stopped;

  // The lambdas capture this, so the Scripted object must outlive every use of the returned hooks.
  PortSelectionHooks hooks() {
    PortSelectionHooks h;
    h.ask_startup_port = [this](int port) {
      startup_asked.push_back(port);
      return next(startup_answers);
    };
    h.ask_port_in_use = [this](int port) {
      in_use_asked.push_back(port);
      return next(in_use_answers);
    };
    // Every probe must target the loopback host the tests pass to select_port.
    h.is_port_available = [this](const std::string& host, int port) {
      EXPECT_EQ(host, "127.0.0.1");
      probed.push_back(port);
      return all_free || free_ports.count(port) > 0;
    };
    // Stopping succeeds only for freeable ports; a failed stop leaves the port busy.
    h.stop_processes_on_port = [this](const std::string&, int port) {
      stopped.push_back(port);
      if (!freeable_ports.count(port)) return false;
      free_ports.insert(port);
      return true;
    };
    return h;
  }

  static DialogAnswer next(std::deque<DialogAnswer>& answers) {
    if (answers.empty()) {
      ADD_FAILURE() << "asked more questions than scripted";
      return DialogAnswer::exit();
    }
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

}  // namespace

// Switch values are trimmed and compared regardless of case: "yes" means on, while " No " and
// "FALSE\n" mean off. The open path is trimmed, empty when blank, and given a leading slash when
// it lacks one.
TEST(LaunchEnvironment, SwitchesAndPath) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  // The prompt and the browser read on/off the same way, except that an empty
  // value still means "on".
  const std::vector<Case> switches = {{std::nullopt, true}, {"", true},      {"1", true},    {"yes", true},
                                      {"0", false},         {"false", false}, {" No ", false}, {"FALSE\n", false}};
  for (const auto& c : switches) {
    ScopedEnv env;
    env.set("CORVANTA_PROMPT_INITIAL_PORT", c.value).set("CORVANTA_OPEN_BROWSER", c.value);
    EXPECT_EQ(startup_prompt_enabled(), c.on) << c.value.value_or("<unset>");
    EXPECT_EQ(browser_opening_enabled(), c.on) << c.value.value_or("<unset>");
  }
  struct PathCase {
    std::optional<std::string> value;
    std::string path;
  };
  for (const auto& c : std::vector<PathCase>{{std::nullopt, ""}, {"", ""}, {"  ", ""}, {"widget", "/widget"},
                                             {" /widget ", "/widget"}, {"a/b?x=1", "/a/b?x=1"}}) {
    ScopedEnv env;
    env.set("CORVANTA_OPEN_PATH", c.value);
    EXPECT_EQ(browser_open_path(), c.path) << c.value.value_or("<unset>");
  }
}

// A typed port replaces the preferred one only within 1024-65535; for 80, 1023, 70000 or -5 the
// preferred port is probed first. With no dialog available the preferred port is kept, except that
// a preferred 80 becomes 8000.
TEST(PortSelection, StartupAnswerReplacesPreferredPortWithinUserRange) {
  struct Case {
    int preferred;
    DialogAnswer answer;
    int first_probe;
  };
  const std::vector<Case> cases = {
      {8000, DialogAnswer::number(80), 8000},       {8000, DialogAnswer::number(70000), 8000},
      {8000, DialogAnswer::number(1023), 8000},     {8000, DialogAnswer::number(-5), 8000},
      {8000, DialogAnswer::number(1024), 1024},     {8000, DialogAnswer::number(65535), 65535},
      {12345, DialogAnswer::unavailable(), 12345},  {80, DialogAnswer::unavailable(), 8000},
  };
  ScopedEnv env;
  env.set("CORVANTA_PROMPT_INITIAL_PORT", std::nullopt);
  for (const auto& c : cases) {
    Scripted s;
    s.startup_answers = {c.answer};
    s.all_free = true;
    // all_free makes the first probe succeed, so probed holds only the first port select_port
    // settled on.
    EXPECT_EQ(select_port("127.0.0.1", c.preferred, s.hooks()), c.first_probe) << c.answer.port;
    EXPECT_EQ(s.startup_asked, std::vector<int>{c.preferred});
    EXPECT_EQ(s.probed, std::vector<int>{c.first_probe});
    EXPECT_TRUE(s.in_use_asked.empty());
  }
}

// With "0" no start-up question is asked. Cancelling the prompt returns nullopt before any port is
// probed.
TEST(PortSelection, StartupPromptCanBeSkippedOrCancelled) {
  ScopedEnv env;
  env.set("CORVANTA_PROMPT_INITIAL_PORT", "0");
  Scripted quiet;
  quiet.free_ports = {8000};
  EXPECT_EQ(select_port("127.0.0.1", 8000, quiet.hooks()), 8000);
  EXPECT_TRUE(quiet.startup_asked.empty());

  env.set("CORVANTA_PROMPT_INITIAL_PORT", std::nullopt);
  Scripted cancelled;
  cancelled.startup_answers = {DialogAnswer::exit()};
  cancelled.free_ports = {8000};
  EXPECT_EQ(select_port("127.0.0.1", 8000, cancelled.hooks()), std::nullopt);
  EXPECT_TRUE(cancelled.probed.empty());
}

// 8000 is busy unless a stop frees it. Answering 8000 stops and reuses it only if the stop
// succeeds; otherwise the question repeats. Another free port is taken without stopping anything.
// A busy choice (9000) or an unbindable one (70000) leads back to the question about 8000, never
// about the chosen port, and exit gives nullopt.
TEST(PortSelection, PortInUseQuestionLoop) {
  const auto port = [](int p) { return DialogAnswer::number(p); };
  struct Case {
    const char* name;
    std::deque<DialogAnswer> answers;
    std::set<int> free_ports, freeable;
    std::optional<int> result;
    std::size_t questions;
    std::vector<int> stopped;
  };
  const std::vector<Case> cases = {
      {"stop and reuse", {port(8000)}, {}, {8000}, 8000, 1, {8000}},
      {"stop fails, asks again, then cancel", {port(8000), DialogAnswer::exit()}, {}, {}, std::nullopt, 2, {8000}},
      {"another free port", {port(9000)}, {9000}, {}, 9000, 1, {}},
      {"busy and unbindable choices ask about 8000 again",
       {port(9000), port(70000), port(9001)}, {9001}, {}, 9001, 3, {}},
      {"cancel", {DialogAnswer::exit()}, {}, {}, std::nullopt, 1, {}},
  };
  ScopedEnv env;
  // "no" turns the start-up prompt off, so the first dialog is the in-use question.
  env.set("CORVANTA_PROMPT_INITIAL_PORT", "no");
  for (const auto& c : cases) {
    Scripted s;
    s.in_use_answers = c.answers;
    s.free_ports = c.free_ports;
    s.freeable_ports = c.freeable;
    EXPECT_EQ(select_port("127.0.0.1", 8000, s.hooks()), c.result) << c.name;
    EXPECT_EQ(s.in_use_asked, std::vector<int>(c.questions, 8000)) << c.name;
    EXPECT_EQ(s.stopped, c.stopped) << c.name;
  }
}

// With the in-use dialog unavailable, preferred+1 through preferred+49 are probed in order and the
// first free one wins. If none is free the preferred port is returned: {8050, 7999} lies outside
// 8001-8049, so 8000 comes back.
TEST(PortSelection, WithoutDialogsScansTheNext49Ports) {
  struct Case {
    std::set<int> free_ports;
    int result;
  };
  const std::vector<Case> cases = {
      {{8001, 8002}, 8001}, {{8030, 8049}, 8030}, {{8049}, 8049}, {{8050, 7999}, 8000}, {{}, 8000}};
  ScopedEnv env;
  env.set("CORVANTA_PROMPT_INITIAL_PORT", "0");
  for (const auto& c : cases) {
    Scripted s;
    // Only one answer is scripted, so the scan must ask the in-use question at most once.
    s.in_use_answers = {DialogAnswer::unavailable()};
    s.free_ports = c.free_ports;
    EXPECT_EQ(select_port("127.0.0.1", 8000, s.hooks()), c.result) << c.result;
  }
}

// The same rules with the real probes and dialog chain, busy ports held by
// sockets and zenity faked on PATH.

TEST(PortSelectionReal, BusyPortWithoutDialogFormsMovesOnOrStays) {
  ScopedEnv env;
  // With no display zenity is unavailable, so a busy preferred port leads to the scan.
  env.set("CORVANTA_PROMPT_INITIAL_PORT", "0").set("DISPLAY", std::nullopt).set("WAYLAND_DISPLAY", std::nullopt);

  std::vector<BusyPort> three;
  // busy_run holds only the three ports, so the run is retried until base+3 is also free, making
  // base+3 the certain result of the scan.
  for (int attempt = 0; attempt < 20 && three.empty(); ++attempt) {
    three = busy_run(3);
    if (!three.empty() && !is_port_available("127.0.0.1", three[0].port() + 3)) three.clear();
  }
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(select_port("127.0.0.1", three[0].port()), three[0].port() + 3);

  // With base through base+49 all held, the scan finds nothing and the preferred port is kept.
  auto fifty = busy_run(50);
  ASSERT_EQ(fifty.size(), 50u);
  EXPECT_EQ(select_port("127.0.0.1", fifty[0].port()), fifty[0].port());
}

// The start-up entry names a busy port, so the in-use question follows. Picking a second busy port
// asks again about the first one, and every follow-up entry suggests first+1.
TEST(PortSelectionReal, ChoosingABusyPortAsksAgainAboutTheFirst) {
  BusyPort first(free_port()), second(free_port());
  ASSERT_TRUE(first.held() && second.held());
  const int chosen = free_port();
  const std::string p = std::to_string(first.port());
  const std::string next = std::to_string(first.port() + 1);

  TempDir dir;
  // zenity is called as entry, question, entry, question, entry; exit 1 on a question chooses
  // another port.
  FakeProgram zenity(dir.path(), "zenity",
                     {{0, p + "\n"},                                  // start-up: the busy port
                      {1, ""}, {0, std::to_string(second.port()) + "\n"},  // choose another: busy too
                      {1, ""}, {0, std::to_string(chosen) + "\n"}});  // choose another: free
  ScopedEnv env;
  env.set("PATH", path_with(dir.path())).set("DISPLAY", ":99").set("CORVANTA_PROMPT_INITIAL_PORT", std::nullopt);

  EXPECT_EQ(select_port("127.0.0.1", 8000), chosen);
  const auto calls = zenity.calls();
  ASSERT_EQ(calls.size(), 5u);
  const Strings question = {"--question", "--text", port_in_use_text(first.port()), "--ok-label", "Stop and reuse",
                            "--cancel-label", "Choose Port"};
  const Strings entry_next = {"--entry", "--text", "Enter a port (1024-65535):", "--entry-text", next};
  EXPECT_EQ(calls[0], (Strings{"--entry", "--text", "Enter a port (1024-65535):", "--entry-text", "8000"}));
  EXPECT_EQ(calls[1], question);
  EXPECT_EQ(calls[2], entry_next);
  EXPECT_EQ(calls[3], question);
  EXPECT_EQ(calls[4], entry_next);
}
