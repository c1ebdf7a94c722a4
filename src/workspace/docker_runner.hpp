#pragma once
// The one place that runs `docker` (and other short commands) for the
// workspace. Everything here blocks and is meant for worker threads; nothing
// throws, failures become exit codes.
#include <string>
#include <vector>

namespace ombrix::workspace {

struct CommandResult {
  int exit_code = 0;
  std::string stdout;
  std::string stderr;
};

// Runs the argument vector directly (no shell). A program that cannot be found
// gives exit code 127, any other failure (a time-out included) exit code 1;
// both with the error text as standard error. The command is logged with its
// secret assignments masked, and so is any command text in an error text.
CommandResult run_command(const std::vector<std::string>& argv, double timeout_seconds = 300);

// True when `docker version` succeeds; asked afresh on every call.
bool docker_available();

struct ContainerCommandResult {
  bool ok = false;  // exactly when exit_code is 0
  std::string stdout;  // trimmed
  std::string stderr;  // trimmed
  int exit_code = 0;
};

// `docker exec -i <container_id> sh -lc <command>`.
ContainerCommandResult run_container_command(const std::string& container_id, const std::string& command,
                                             double timeout_seconds = 60);

}  // namespace ombrix::workspace
