#include "launcher/launcher.hpp"

#include "common/logging.hpp"
#include "common/process.hpp"
#include "launcher/port_selection.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace ombrix {

namespace {

constexpr auto kBrowserDelay = std::chrono::milliseconds(1200);
constexpr auto kOpenerTimeout = std::chrono::seconds(15);

#ifdef __APPLE__
constexpr const char* kUrlOpener = "open";
#else
constexpr const char* kUrlOpener = "xdg-open";
#endif

// Runs the opener detached from us: in its own session, with no pipes to us.
// A browser started by the opener inherits both, and must neither keep us
// waiting on pipes it never closes nor die with a process group we kill at
// a time-out — so this does not go through run_process. On time-out only the
// opener itself is killed.
bool run_url_opener(const std::string& url) {
  const auto program = find_program(kUrlOpener);
  if (!program) return false;
  std::vector<std::string> args = {kUrlOpener, url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(status_pipe[0]);
    ::close(status_pipe[1]);
    return false;
  }
  if (pid == 0) {
    ::setsid();
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      ::dup2(null_fd, STDIN_FILENO);
      ::dup2(null_fd, STDOUT_FILENO);
      ::dup2(null_fd, STDERR_FILENO);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(program->c_str(), argv.data());
    const int code = errno;
    (void)!::write(status_pipe[1], &code, sizeof code);
    ::_exit(127);
  }
  ::close(status_pipe[1]);
  int exec_errno = 0;
  const bool exec_failed = ::read(status_pipe[0], &exec_errno, sizeof exec_errno) == static_cast<ssize_t>(sizeof exec_errno);
  ::close(status_pipe[0]);

  const auto deadline = std::chrono::steady_clock::now() + kOpenerTimeout;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return !exec_failed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void announce(const std::string& host, int port) {
  std::fflush(stdout);  // anything buffered earlier goes first
  std::fprintf(stdout, "OMBRIX_HOST=%s\n", host.c_str());
  std::fflush(stdout);
  std::fprintf(stdout, "OMBRIX_PORT=%d\n", port);
  std::fflush(stdout);
}

}  // namespace

std::string studio_url(const std::string& host, int port, const std::string& path) {
  return "http://" + host + ":" + std::to_string(port) + path;
}

bool open_url_in_browser(const std::string& url) {
  const bool opened = run_url_opener(url);
  if (!opened) get_logger("corvanta.launcher")->warn("could not open {} in the browser", url);
  return opened;
}

int launch(const BuildAndServe& build_and_serve) { return launch(kLaunchHost, kDefaultPort, build_and_serve); }

int launch(const std::string& host, int preferred_port, const BuildAndServe& build_and_serve) {
  const bool open_browser = browser_opening_enabled();
  const auto port = select_port(host, preferred_port);
  if (!port) return 0;

  ::setenv("CORVANTA_LAUNCH_HOST", host.c_str(), 1);
  ::setenv("CORVANTA_LAUNCH_PORT", std::to_string(*port).c_str(), 1);
  announce(host, *port);

  if (open_browser) {
    // The server is not listening yet; the delay gives it time to start. The
    // thread is detached so a slow opener never holds up the server or its exit.
    std::thread([url = studio_url(host, *port, browser_open_path())] {
      std::this_thread::sleep_for(kBrowserDelay);
      open_url_in_browser(url);
    }).detach();
  }
  return build_and_serve(host, *port);
}

}  // namespace ombrix
