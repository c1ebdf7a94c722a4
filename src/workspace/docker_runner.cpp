#include "workspace/docker_runner.hpp"

#include "common/logging.hpp"
#include "common/process.hpp"
#include "common/text.hpp"
#include "workspace/command_line.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace ombrix::workspace {

namespace {

spdlog::logger& data_agent_log() {
  static const auto logger = get_logger("corvanta.data_agent");
  return *logger;
}

std::chrono::milliseconds to_milliseconds(double seconds) {
  // A zero limit means "no limit" to the process runner; keep tiny positive ones.
  return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000.0)));
}

CommandResult failed(const std::string& command_line, std::string error) {
  data_agent_log().error("Failed to execute command: {}\n{}", command_line, error);
  return {1, "", std::move(error)};
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv, double timeout_seconds) {
  const std::string command_line = masked_command_line(argv);
  data_agent_log().debug("Running command: {}", command_line);
  ProcessResult result;
  try {
    result = run_process(argv, {.timeout = to_milliseconds(timeout_seconds)});
  } catch (const std::exception& error) {
    return failed(command_line, mask_secret_assignments(error.what()));
  }
  if (result.exec_failed) {
    const std::string program = argv.empty() ? std::string() : argv.front();
    data_agent_log().warn("Command not found: {}", program);
    return {127, "", fmt::format("No such file or directory: {}", shell_quote(program))};
  }
  if (result.timed_out) {
    return failed(command_line,
                  fmt::format("Command '{}' timed out after {} seconds", command_line, timeout_seconds));
  }
  return {result.exit_code, std::move(result.out), std::move(result.err)};
}

bool docker_available() {
  const CommandResult result = run_command({"docker", "version"}, 10);
  if (result.exit_code == 0) return true;
  data_agent_log().warn("Docker not available: docker version rc={} stderr={}", result.exit_code,
                        utf8_trim(result.stderr));
  return false;
}

ContainerCommandResult run_container_command(const std::string& container_id, const std::string& command,
                                             double timeout_seconds) {
  const CommandResult result = run_command({"docker", "exec", "-i", container_id, "sh", "-lc", command},
                                           timeout_seconds);
  return {result.exit_code == 0, utf8_trim(result.stdout), utf8_trim(result.stderr), result.exit_code};
}

}  // namespace ombrix::workspace
