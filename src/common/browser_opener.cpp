#include "common/browser_opener.hpp"

#include "common/logging.hpp"
#include "common/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace ombrix {

namespace {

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

}  // namespace

bool open_url_in_browser(const std::string& url) {
  const bool opened = run_url_opener(url);
  if (!opened) get_logger("corvanta.launcher")->warn("could not open {} in the browser", url);
  return opened;
}

}  // namespace ombrix
