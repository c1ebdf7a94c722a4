#include "launcher/port_probe.hpp"

#include "common/logging.hpp"
#include "common/process.hpp"
#include "common/text.hpp"

#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

namespace ombrix {

namespace {

constexpr auto kSignalGrace = std::chrono::milliseconds(600);
constexpr auto kLsofTimeout = std::chrono::seconds(10);

// A process id is a positive decimal number; anything else (headers, warnings,
// and especially 0 or negatives, which kill() reads as process groups) is skipped.
std::vector<int> parse_pids(const std::string& output) {
  std::vector<int> pids;
  for (const auto& raw : split(output, '\n')) {
    const std::string line = trim_ascii(raw);
    if (line.empty() || line.size() > 9) continue;
    bool digits = true;
    for (char c : line) digits = digits && c >= '0' && c <= '9';
    if (!digits) continue;
    const int pid = std::stoi(line);
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

}  // namespace

bool is_port_available(const std::string& host, int port) {
  if (port < 1 || port > 65535) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return false;
  bool bound = false;
  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (fd >= 0) {
    // Address reuse lets a port whose last connections linger in TIME_WAIT count
    // as free, since the server will bind it with the same option.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    bound = ::bind(fd, found->ai_addr, found->ai_addrlen) == 0;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return bound;
}

std::vector<int> find_processes_on_port(int port) {
  // Only listeners: a browser tab or client connected to the port must never
  // be among the processes we might stop.
  const std::vector<std::vector<std::string>> commands = {
      {"lsof", "-ti", "tcp:" + std::to_string(port), "-sTCP:LISTEN"},
      {"lsof", "-ti", ":" + std::to_string(port), "-sTCP:LISTEN"},
  };
  ProcessOptions options;
  options.timeout = kLsofTimeout;
  for (const auto& argv : commands) {
    const auto result = run_process(argv, options);
    if (result.exec_failed || result.timed_out || result.exit_code != 0) continue;
    auto pids = parse_pids(result.out);
    if (!pids.empty()) return pids;
  }
  return {};
}

bool stop_processes_on_port(const std::string& host, int port) {
  const auto pids = find_processes_on_port(port);
  if (pids.empty()) return false;
  auto log = get_logger("corvanta.launcher");
  // Processes that are already gone, or that we may not signal, are not our
  // concern: the availability test below decides.
  for (int pid : pids) ::kill(pid, SIGTERM);
  std::this_thread::sleep_for(kSignalGrace);
  if (is_port_available(host, port)) return true;
  log->warn("port {} still in use after SIGTERM; sending SIGKILL", port);
  for (int pid : pids) ::kill(pid, SIGKILL);
  std::this_thread::sleep_for(kSignalGrace);
  return is_port_available(host, port);
}

}  // namespace ombrix
