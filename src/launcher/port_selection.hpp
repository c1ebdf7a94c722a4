#pragma once
// Choosing the port the server will listen on, and the environment switches
// that steer the launcher.
#include "launcher/port_dialogs.hpp"
#include "launcher/port_probe.hpp"

#include <functional>
#include <optional>
#include <string>

namespace ombrix {

inline constexpr int kDefaultPort = 8000;
inline constexpr int kLowestUserPort = 1024;
inline constexpr int kHighestPort = 65535;
// How many ports after a busy one are tried when nobody can be asked.
inline constexpr int kFallbackScan = 49;

// The questions and port checks the selection uses; the defaults are the real
// dialogs and probes, tests put their own in.
struct PortSelectionHooks {
  std::function<DialogAnswer(int default_port)> ask_startup_port = ombrix::ask_startup_port;
  std::function<DialogAnswer(int busy_port)> ask_port_in_use = ombrix::ask_port_in_use;
  std::function<bool(const std::string& host, int port)> is_port_available = ombrix::is_port_available;
  std::function<bool(const std::string& host, int port)> stop_processes_on_port = ombrix::stop_processes_on_port;
};

// Picks the port for `host`, starting from `preferred_port`: asks the start-up
// question (unless CORVANTA_PROMPT_INITIAL_PORT turns it off), then, while the
// port is busy, the port-in-use question. Without any dialog form, a busy port
// is replaced by the first free one of the next 49 (or kept if all are busy).
// nullopt: the user chose to exit.
std::optional<int> select_port(const std::string& host, int preferred_port, const PortSelectionHooks& hooks = {});

// CORVANTA_PROMPT_INITIAL_PORT: the start-up question is asked unless it is
// `0`, `false` or `no` (trimmed, any case).
bool startup_prompt_enabled();
// The preferred port: CORVANTA_PORT when it names a user port, else 8000. Lets
// several servers (tests, a second installation) start side by side.
int preferred_port_from_env();
// CORVANTA_OPEN_BROWSER: the browser is opened when unset or empty, and
// otherwise unless it is `0`, `false` or `no`.
bool browser_opening_enabled();
// CORVANTA_OPEN_PATH, trimmed, with a leading `/` added when missing; empty by default.
std::string browser_open_path();

}  // namespace ombrix
