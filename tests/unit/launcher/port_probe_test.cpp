/*
 * Tests the port probes: is_port_available against real sockets, and find_processes_on_port and
 * stop_processes_on_port against a fake lsof on PATH. The stop tests fork real children, have lsof
 * name their pid, and then check the port and the signal that ended each child. start_child and
 * reap handle the fork, a readiness handshake over a pipe, and cleanup of the child.
 */
#include "launcher/port_probe.hpp"

#include "launcher_fixtures.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

using namespace ombrix;
using namespace ombrix::test;
using Strings = std::vector<std::string>;

// A free port is available, and one held by a BusyPort is not. Numbers such as 0, -1, 65536 and
// 70000 and an unparsable host are also never available.
TEST(PortProbe, AvailabilityFollowsBindability) {
  const int free = free_port();
  BusyPort busy(free_port());
  ASSERT_TRUE(busy.held());
  EXPECT_TRUE(is_port_available("127.0.0.1", free));
  EXPECT_FALSE(is_port_available("127.0.0.1", busy.port()));
  for (int out_of_range : {0, -1, 65536, 70000}) EXPECT_FALSE(is_port_available("127.0.0.1", out_of_range)) << out_of_range;
  EXPECT_FALSE(is_port_available("not a host", free));
}

TEST(PortProbe, FindsListenersThroughLsofWithFallback) {
  struct Case {
    const char* name;
    std::vector<FakeProgram::Reply> replies;
    std::vector<int> pids;
    std::size_t calls;
  };
  // "tcp:PORT" is asked first, and ":PORT" only when that call fails or yields no valid pid. Lines
  // are trimmed and count only as whole positive numbers: " 456 " passes, while "COMMAND", "-7",
  // "0" and "12x" are skipped.
  const std::vector<Case> cases = {
      {"first answer wins, junk lines skipped", {{0, "123\nCOMMAND\n 456 \n\n-7\n0\n12x\n"}}, {123, 456}, 1},
      {"empty output falls back", {{0, ""}, {0, "789\n"}}, {789}, 2},
      {"failure falls back even with output", {{1, "111\n"}, {0, "222\n"}}, {222}, 2},
      {"only junk counts as nothing", {{0, "lsof: warning\n"}, {0, "333\n"}}, {333}, 2},
      {"both empty", {{1, ""}, {0, ""}}, {}, 2},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FakeProgram lsof(dir.path(), "lsof", c.replies);
    ScopedEnv env;
    env.set("PATH", path_with(dir.path()));
    EXPECT_EQ(find_processes_on_port(4321), c.pids) << c.name;
    const auto calls = lsof.calls();
    // An ASSERT here ends the iteration before calls[0] could be read from an empty list.
    ASSERT_EQ(calls.size(), c.calls) << c.name;
    EXPECT_EQ(calls[0], (Strings{"-ti", "tcp:4321", "-sTCP:LISTEN"})) << c.name;
    if (c.calls > 1) {
      EXPECT_EQ(calls[1], (Strings{"-ti", ":4321", "-sTCP:LISTEN"})) << c.name;
    }
  }
}

// Without lsof on PATH no listener is found, and stop_processes_on_port returns false.
TEST(PortProbe, MissingLsofFindsNobody) {
  TempDir empty;
  ScopedEnv env;
  env.set("PATH", empty.str());
  EXPECT_TRUE(find_processes_on_port(4321).empty());
  EXPECT_FALSE(stop_processes_on_port("127.0.0.1", 4321));
}

namespace {

// A child process that listens on `port` (when asked to) and otherwise just
// waits; it may ignore SIGTERM. Returns its pid once it is ready.
pid_t start_child(int port, bool listen_on_port, bool ignore_term) {
  // The pipe makes the parent wait until the child has set its SIGTERM handling and bound the
  // port, so no probe runs before the child is ready.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Ignoring SIGTERM before reporting ready makes a polite stop fail, so the stopper has to go
    // on to SIGKILL.
    if (ignore_term) ::signal(SIGTERM, SIG_IGN);
    std::optional<BusyPort> held;
    if (listen_on_port) held.emplace(port);
    // 'n' reports a failed bind; the child keeps running either way until the parent kills it.
    const char ok = (!listen_on_port || held->held()) ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    // pause returns after every handled signal, so the loop keeps the child alive until a signal
    // ends it.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  // If the child dies before writing, read returns 0 and ok stays 'n', which counts as a failed
  // start.
  char ok = 'n';
  (void)!::read(ready[0], &ok, 1);
  ::close(ready[0]);
  if (ok != 'y') {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// How the child ended: the signal number, or 0 if it is still running (it is then killed).
int reap(pid_t pid) {
  // WNOHANG returns 0 for a child that is still alive. A child that exited normally rather than by
  // a signal gives -1.
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return 0;
  }
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

}  // namespace

// Either way stop must return true and the port must be bindable again. A child that ignores
// SIGTERM must have ended by SIGKILL, and one that does not by SIGTERM.
TEST(PortProbe, StoppingListenersFreesThePort) {
  struct Case {
    const char* name;
    bool ignore_term;
    int expected_signal;
  };
  for (const auto& c : {Case{"polite listener", false, SIGTERM}, Case{"stubborn listener", true, SIGKILL}}) {
    const int port = free_port();
    const pid_t child = start_child(port, true, c.ignore_term);
    ASSERT_GT(child, 0) << c.name;
    ASSERT_FALSE(is_port_available("127.0.0.1", port)) << c.name;
    TempDir dir;
    FakeProgram lsof(dir.path(), "lsof", {{0, std::to_string(child) + "\n"}});
    ScopedEnv env;
    env.set("PATH", path_with(dir.path()));
    EXPECT_TRUE(stop_processes_on_port("127.0.0.1", port)) << c.name;
    EXPECT_TRUE(is_port_available("127.0.0.1", port)) << c.name;
    EXPECT_EQ(reap(child), c.expected_signal) << c.name;
  }
}

TEST(PortProbe, StoppingReportsAPortThatStaysBusy) {
  // lsof names a process, but the port is held by someone else (this test).
  BusyPort busy(free_port());
  ASSERT_TRUE(busy.held());
  // Port 0 is unused because this child does not listen. It ignores SIGTERM, so stopping it needs
  // SIGKILL.
  const pid_t child = start_child(0, false, true);
  ASSERT_GT(child, 0);
  TempDir dir;
  FakeProgram lsof(dir.path(), "lsof", {{0, std::to_string(child) + "\n"}});
  ScopedEnv env;
  env.set("PATH", path_with(dir.path()));
  // The named pid is stopped, but the result is false because the test's own BusyPort still holds
  // the port.
  EXPECT_FALSE(stop_processes_on_port("127.0.0.1", busy.port()));
  EXPECT_EQ(reap(child), SIGKILL);
}
