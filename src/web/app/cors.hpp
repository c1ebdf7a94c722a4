#pragma once
// Cross-origin rules: which origins may call the API from a browser, the
// answer to pre-flight requests and the headers added to every response.
#include "web/server/http_types.hpp"

#include <optional>
#include <string>
#include <vector>

namespace ombrix::web {

// Origins from CORVANTA_CORS_ORIGINS (comma-separated, trimmed, empty items dropped).
std::vector<std::string> parse_cors_origins(std::string_view setting);
// With an explicit list only its origins; without one, the local development
// servers and any http(s)://localhost or 127.0.0.1 origin with an optional port.
bool cors_origin_allowed(const std::vector<std::string>& explicit_origins, std::string_view origin);
// The answer to a pre-flight request (OPTIONS with Origin and
// Access-Control-Request-Method), or nullopt for any other request.
std::optional<Response> cors_preflight(const std::vector<std::string>& explicit_origins, const Request& request);
// Adds the CORS headers for an allowed Origin.
void cors_decorate(const std::vector<std::string>& explicit_origins, const Request& request, Response& response);

}  // namespace ombrix::web
