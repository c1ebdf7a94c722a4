#pragma once
// Runs an outside program as an argument vector (never through a shell), in its
// own process group, with optional standard input and a time-out. Both output
// pipes are drained while the child runs, so a chatty child never blocks.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ombrix {

struct ProcessOptions {
  std::optional<std::string> stdin_data;       // closed at once when absent
  std::chrono::milliseconds timeout{0};         // 0: wait without limit
  std::optional<std::string> working_directory;
  std::vector<std::string> extra_environment;   // NAME=value entries added to (or replacing in) ours
};

struct ProcessResult {
  int exit_code = 0;        // exit status, or the negative signal number that ended the child
  std::string out;
  std::string err;
  bool timed_out = false;   // the whole process group was killed at the time-out
  bool exec_failed = false; // the program could not be started (exit_code is then 127)
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Full path of a program found on PATH, as execvp would find it.
std::optional<std::string> find_program(const std::string& name);
// The same lookup over a given colon-separated directory list.
std::optional<std::string> find_program_on(const std::string& name, const std::string& dirs);

}  // namespace ombrix
