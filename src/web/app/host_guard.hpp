#pragma once
// Answers the studio only to requests addressed to this machine by name, which
// closes DNS rebinding against a server that has no login of its own. Public
// pages, the widget surface and static files stay reachable under any Host.
#include "web/server/http_types.hpp"

#include <string>
#include <vector>

namespace ombrix::web {

// Names from CORVANTA_ALLOWED_HOSTS (comma-separated, trimmed, lower-cased).
std::vector<std::string> parse_allowed_hosts(std::string_view setting);
// True for 127.0.0.1, localhost and [::1] with any port, and for the extra names
// (with or without a port).
bool host_allowed(const std::vector<std::string>& extra_hosts, std::string_view host_header);
// Paths outside the studio surface: /public/..., /conversations/..., /static/...
bool is_public_path(std::string_view path);

}  // namespace ombrix::web
