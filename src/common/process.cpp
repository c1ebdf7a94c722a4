/*
 * Starts a child with fork and execve after resolving the program on the PATH it will inherit,
 * then feeds its standard input and collects standard output and error in one poll loop until both
 * output pipes close or the time-out passes. A fourth close-on-exec pipe tells the parent whether
 * execve succeeded: it reaches end of file when the exec happens and carries the child's errno
 * when it does not. On time-out the child's whole process group is killed; the child is then
 * waited for before the result is returned.
 */
#include "common/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace ombrix {

namespace {

// Owns both ends of a pipe; O_CLOEXEC keeps the ends out of the executed program except where dup2
// copies them onto standard descriptors, and an end is reset to -1 once closed so it is closed
// only once.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
  }
  ~Pipe() { close_both(); }
  void close_end(int which) {
    if (fds[which] >= 0) ::close(fds[which]);
    fds[which] = -1;
  }
  void close_both() { close_end(0); close_end(1); }
};

// Inherited entries whose name matches an extra entry are dropped and the extras appended, so
// PATH=/opt/bin in `extra` replaces the inherited PATH instead of adding a second one.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    const auto name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : extra) replaced = replaced || x.substr(0, x.find('=')) == name;
    if (!replaced) env.push_back(std::move(entry));
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers point into `items`, which must stay alive and unchanged until execve; the trailing
// null ends the array as execve requires.
std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  return find_program_on(name, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

std::optional<std::string> find_program_on(const std::string& name, const std::string& dirs) {
  if (name.empty()) return std::nullopt;
  auto executable = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  // A name containing a slash is checked as given and never searched for.
  if (name.find('/') != std::string::npos) return executable(name) ? std::optional(name) : std::nullopt;
  std::size_t start = 0;
  // Using <= lets a trailing colon yield a final empty entry; an empty entry means the current
  // directory, so "/bin::/usr/bin" also tries "./name".
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (executable(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty()) {
    result.exit_code = 127;
    result.exec_failed = true;
    return result;
  }
  std::vector<std::string> args = argv;
  auto c_args = c_strings(args);
  std::vector<std::string> env = merged_environment(options.extra_environment);
  auto c_env = c_strings(env);
  // Resolve the program with the PATH the child will see.
  std::optional<std::string> program = find_program(argv[0]);
  // With a PATH= entry among the extras the lookup uses that list instead of ours; if several are
  // given, the last one is used here.
  for (const auto& e : options.extra_environment) {
    if (e.rfind("PATH=", 0) == 0) program = find_program_on(argv[0], e.substr(5));
  }
  if (!program) {
    result.exit_code = 127;
    result.exec_failed = true;
    return result;
  }

  Pipe in, out, err, exec_status;
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  // In the child: lead a new process group so the time-out kill also reaches grandchildren, put
  // the pipes on the standard descriptors, and restore default SIGPIPE handling, since an ignored
  // disposition would pass through execve.
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(in.fds[0], STDIN_FILENO);
    ::dup2(out.fds[1], STDOUT_FILENO);
    ::dup2(err.fds[1], STDERR_FILENO);
    ::signal(SIGPIPE, SIG_DFL);
    // A failed chdir is reported through the status pipe the same way as a failed exec.
    if (options.working_directory && ::chdir(options.working_directory->c_str()) != 0) {
      const int code = errno;
      (void)!::write(exec_status.fds[1], &code, sizeof code);
      ::_exit(127);
    }
    ::execve(program->c_str(), c_args.data(), c_env.data());
    const int code = errno;
    (void)!::write(exec_status.fds[1], &code, sizeof code);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also from the parent, so the group exists before any kill
  // The parent closes the child's ends so each output read sees end of file once the child and its
  // descendants have closed theirs, and so the status read is not held open by the parent's own
  // write end.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);
  exec_status.close_end(1);

  int exec_errno = 0;
  // Blocks until execve closes the close-on-exec write end (zero bytes, success) or the child
  // writes a whole errno value (failure).
  if (::read(exec_status.fds[0], &exec_errno, sizeof exec_errno) == static_cast<ssize_t>(sizeof exec_errno)) {
    result.exec_failed = true;
  }
  exec_status.close_end(0);

  const std::string input = options.stdin_data.value_or("");
  std::size_t written = 0;
  // Without input the child sees end of file at once; with input the write end becomes
  // non-blocking so a child that writes a lot before reading cannot deadlock against a parent
  // stuck in write.
  if (result.exec_failed || input.empty()) in.close_end(1);
  else ::fcntl(in.fds[1], F_SETFL, O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  char buffer[16384];
  while (out.fds[0] >= 0 || err.fds[0] >= 0) {
    pollfd fds[3];
    int count = 0;
    int out_index = -1, err_index = -1, in_index = -1;
    if (out.fds[0] >= 0) { out_index = count; fds[count++] = {out.fds[0], POLLIN, 0}; }
    if (err.fds[0] >= 0) { err_index = count; fds[count++] = {err.fds[0], POLLIN, 0}; }
    if (in.fds[1] >= 0) { in_index = count; fds[count++] = {in.fds[1], POLLOUT, 0}; }
    int wait_ms = -1;
    if (options.timeout.count() > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      // Adding one millisecond makes up for rounding the remainder down, so poll does not wake
      // just before the deadline; a zero time-out leaves -1, which waits without limit.
      wait_ms = static_cast<int>(left.count()) + 1;
    }
    const int ready = ::poll(fds, count, wait_ms);
    // An interrupted poll is retried; any other poll error ends collection as if the pipes had
    // closed.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    auto drain = [&](int index, Pipe& pipe, std::string& sink) {
      // POLLHUP and POLLERR are read too, so end of file or an error closes the pipe and drops it
      // from later rounds.
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
      const ssize_t n = ::read(pipe.fds[0], buffer, sizeof buffer);
      if (n > 0) sink.append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR) pipe.close_end(0);
    };
    drain(out_index, out, result.out);
    drain(err_index, err, result.err);
    if (in_index >= 0 && (fds[in_index].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(in.fds[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) in.close_end(1);
      // Once all input is written the end is closed so the child sees end of file; a write error
      // other than EAGAIN or EINTR also closes it.
      if (written >= input.size()) in.close_end(1);
    }
  }
  in.close_end(1);
  // The negative pid sends SIGKILL to the whole process group created above.
  if (result.timed_out) ::kill(-pid, SIGKILL);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A time-out takes precedence over an exec failure, which takes precedence over the status
  // reported by waitpid.
  if (result.timed_out) {
    // Descendants that kept the pipes open are gone with the group.
    result.exit_code = -SIGKILL;
  } else if (result.exec_failed) {
    result.exit_code = 127;
  } else if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exit_code = -WTERMSIG(status);
  }
  return result;
}

}  // namespace ombrix
