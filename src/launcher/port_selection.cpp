/*
 * Reads the launcher's environment switches and chooses the port through the hooks. select_port
 * applies the optional start-up answer, forces the port into the user range and returns it if it
 * is free. Otherwise it keeps asking the port-in-use question until the user exits, a chosen port
 * proves free, or the busy port's listeners are stopped. When no dialog can be shown, it scans
 * forward instead.
 */
#include "launcher/port_selection.hpp"

#include "common/environment.hpp"
#include "common/logging.hpp"
#include "common/text.hpp"

namespace ombrix {

namespace {

bool is_off_word(const std::string& value) { return value == "0" || value == "false" || value == "no"; }

std::string normalised_env(const char* name) { return ascii_lower(env_text(name)); }

}  // namespace

bool startup_prompt_enabled() { return !is_off_word(normalised_env("CORVANTA_PROMPT_INITIAL_PORT")); }

bool browser_opening_enabled() {
  const std::string value = normalised_env("CORVANTA_OPEN_BROWSER");
  return value.empty() || !is_off_word(value);
}

std::string browser_open_path() {
  std::string path = env_text("CORVANTA_OPEN_PATH");
  if (!path.empty() && path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

int preferred_port_from_env() {
  const std::string text = env_text("CORVANTA_PORT");
  // At most five digits keeps stoi from throwing; "70000" passes here and is rejected by the range
  // check.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return kDefaultPort;
  const int port = std::stoi(text);
  return port >= kLowestUserPort && port <= kHighestPort ? port : kDefaultPort;
}

std::optional<int> select_port(const std::string& host, int preferred_port, const PortSelectionHooks& hooks) {
  auto log = get_logger("corvanta.launcher");
  int port = preferred_port;
  if (startup_prompt_enabled()) {
    const auto answer = hooks.ask_startup_port(port);
    if (answer.is_exit()) return std::nullopt;
    if (!answer.is_unavailable()) port = answer.port;
  }
  // A start-up answer such as 80 or 70000 becomes 8000 before any probe.
  if (port < kLowestUserPort || port > kHighestPort) port = kDefaultPort;
  if (hooks.is_port_available(host, port)) return port;

  while (true) {
    const auto answer = hooks.ask_port_in_use(port);
    if (answer.is_exit()) return std::nullopt;
    if (answer.is_unavailable()) {
      // Example: with 8000 busy and no dialog, 8001 through 8049 are tried in order.
      for (int candidate = port + 1; candidate <= port + kFallbackScan; ++candidate) {
        if (hooks.is_port_available(host, candidate)) {
          log->warn("port {} is in use; using port {}", port, candidate);
          return candidate;
        }
      }
      log->warn("port {} and the {} ports after it are in use; trying port {} anyway", port, kFallbackScan, port);
      return port;
    }
    if (answer.port == port) {
      if (hooks.stop_processes_on_port(host, port)) return port;
      log->warn("could not free port {}", port);
      // A failed stop asks the same question about the same port again.
      continue;
    }
    // A chosen port that is busy, privileged or out of range leads back to the
    // question about the original port.
    if (hooks.is_port_available(host, answer.port)) return answer.port;
  }
}

}  // namespace ombrix
