/*
 * Parses the allowed-host setting and decides from a Host header whether the studio answers.
 * Loopback names always pass, and other names pass only when listed.
 */
#include "web/app/host_guard.hpp"

#include "common/text.hpp"

namespace ombrix::web {

namespace {

// The host part of a Host header value (`[::1]:8000` → `[::1]`); a bracketed
// address followed by anything but a port is returned whole, so it matches nothing.
std::string host_without_port(const std::string& host) {
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    // A bracket that is never closed, or one with nothing after it, returns the value whole: [::1]
    // stays [::1].
    if (close == std::string::npos || close + 1 == host.size()) return host;
    const std::string rest = host.substr(close + 1);
    const bool port_follows = rest.size() > 1 && rest[0] == ':' && rest.find_first_not_of("0123456789", 1) == std::string::npos;
    return port_follows ? host.substr(0, close + 1) : host;
  }
  const auto colon = host.rfind(':');
  // Without brackets, the part after the last colon is cut: example.com:8080 gives example.com.
  return colon == std::string::npos ? host : host.substr(0, colon);
}

}  // namespace

std::vector<std::string> parse_allowed_hosts(std::string_view setting) {
  std::vector<std::string> hosts;
  for (const auto& item : split(setting, ',')) {
    auto host = ascii_lower(trim_ascii(item));
    if (!host.empty()) hosts.push_back(std::move(host));
  }
  return hosts;
}

bool host_allowed(const std::vector<std::string>& extra_hosts, std::string_view host_header) {
  const std::string host = ascii_lower(trim_ascii(host_header));
  if (host.empty()) return false;
  const std::string name = host_without_port(host);
  if (name == "127.0.0.1" || name == "localhost" || name == "[::1]") return true;
  for (const auto& allowed : extra_hosts) {
    // The whole value is compared too, so a listed example.com:8080 admits only that port, while a
    // listed example.com admits any port.
    if (allowed == host || allowed == name) return true;
  }
  return false;
}

bool is_public_path(std::string_view path) {
  for (std::string_view prefix : {"/public/", "/conversations/", "/static/"}) {
    // Each prefix includes its trailing slash, so /static on its own is not public.
    if (path.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace ombrix::web
