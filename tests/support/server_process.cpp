/*
 * Launches the server binary as a child process with a prepared environment, a temporary working
 * directory and stderr sent to a file. It reads the first stdout lines to learn the host and port,
 * then polls that port until it accepts a connection. The destructor kills a child that has not
 * been reaped. stop() sends SIGTERM, and wait_exit() reaps the child and caches its status, so
 * later calls return the same value.
 */
#include "support/server_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

// The parent's environment is read through this to build the child's environment.
extern char** environ;

namespace ombrix::test {

namespace {

// A successful connect counts as ready; the socket is closed at once without sending anything.
bool port_answers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Reads one line from fd within the deadline; false at end of file or time-out.
bool read_line(int fd, std::string& line, std::chrono::steady_clock::time_point deadline) {
  // Bytes are read one at a time, so nothing past the newline is taken from the pipe. At end of
  // file a partial line is left in `line`, but false is returned.
  line.clear();
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Near the deadline `left` can be zero or negative, and a negative poll timeout would block
    // forever, so it is clamped to 1 ms.
    if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

}  // namespace

// Binding to port 0 lets the kernel pick the port, which is released again by close, so another
// process may take it before the server does.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

ServerProcess::ServerProcess(std::map<std::string, std::string> env, bool wait_until_ready) {
  data_dir_ = temp_.path() / "data";
  // DISPLAY and WAYLAND_DISPLAY are given empty values, and because empty values are skipped
  // below, the child runs without them.
  std::map<std::string, std::string> settings = {
      {"DATA_DIR", data_dir_.string()},         {"HOME", temp_.str()},
      {"CORVANTA_PROMPT_INITIAL_PORT", "0"},    {"CORVANTA_OPEN_BROWSER", "0"},
      {"CORVANTA_PORT", std::to_string(free_port())}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
      {"CORVANTA_UI_DIR", (temp_.path() / "no-ui").string()}};
  // Caller entries replace defaults of the same name; an empty caller value removes the variable.
  for (auto& [name, value] : env) settings[name] = value;

  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    // Parent variables named in `settings` are dropped, so each name appears only once in the
    // child's environment.
    if (!settings.count(entry.substr(0, entry.find('=')))) entries.push_back(entry);
  }
  for (const auto& [name, value] : settings) {
    if (!value.empty()) entries.push_back(name + "=" + value);
  }
  std::vector<char*> c_env;
  // c_env points into the buffers of `entries`, which stay alive in this scope until execve.
  for (auto& entry : entries) c_env.push_back(entry.data());
  c_env.push_back(nullptr);

  int out[2];
  // Both ends are close-on-exec; only the dup2 copy on stdout survives the exec, so the parent
  // later sees end of file when the child exits.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // These strings are built before the fork, so the child makes only plain system calls before
  // execve.
  const std::string stderr_path = (temp_.path() / "stderr.txt").string();
  const std::string work_dir = temp_.str();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    const int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, STDERR_FILENO);
    // The exit codes 126 and 127 let wait_exit tell a failed chdir apart from a failed exec.
    if (::chdir(work_dir.c_str()) != 0) ::_exit(126);
    char* argv[] = {const_cast<char*>(OMBRIX_SERVER_BIN), nullptr};
    ::execve(OMBRIX_SERVER_BIN, argv, c_env.data());
    ::_exit(127);
  }
  ::close(out[1]);
  stdout_fd_ = out[0];

  // One 20-second deadline covers both reading the address lines and waiting for the port.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string line;
  while (stdout_lines_.size() < 2 && read_line(stdout_fd_, line, deadline)) {
    stdout_lines_.push_back(line);
    // The prefix is 12 characters long, so "OMBRIX_PORT=8123" gives port 8123.
    if (line.rfind("OMBRIX_HOST=", 0) == 0) host_ = line.substr(12);
    if (line.rfind("OMBRIX_PORT=", 0) == 0) port_ = std::stoi(line.substr(12));
  }
  // Without waiting, the constructor returns even if no address line arrived, and port_ can stay
  // 0.
  if (!wait_until_ready) return;
  if (port_ == 0) throw std::runtime_error("server printed no address lines; stderr: " + stderr_text());
  while (!port_answers(port_)) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("server did not answer: " + stderr_text());
    int status = 0;
    // A child that has died fails the start at once with its stderr, instead of waiting out the
    // deadline. exited_ also stops the destructor from killing a reaped pid.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      throw std::runtime_error("server exited early: " + stderr_text());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ServerProcess::~ServerProcess() {
  // After SIGKILL, the blocking waitpid reaps the child so no zombie is left.
  if (!exited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

std::string ServerProcess::stderr_text() const { return read_file(temp_.path() / "stderr.txt"); }

int ServerProcess::wait_exit(int timeout_ms) {
  if (exited_) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  // The process is polled every 10 ms. After the timeout it is killed and reaped, so this call
  // always returns.
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  exited_ = true;
  // For example, exit(3) gives 3 and death by SIGKILL gives -9.
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return exit_status_;
}

int ServerProcess::stop() {
  // wait_exit's default of 10 s applies, after which SIGTERM is followed by SIGKILL.
  if (!exited_) ::kill(pid_, SIGTERM);
  return wait_exit();
}

}  // namespace ombrix::test
