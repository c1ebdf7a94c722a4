/*
 * Decides which browser origins may call the API and writes the matching response headers.
 * cors_preflight answers OPTIONS pre-flight requests and cors_decorate adds headers to other
 * responses. Both go through cors_origin_allowed with the list parsed from the setting.
 */
#include "web/app/cors.hpp"

#include "common/regex.hpp"
#include "common/text.hpp"

namespace ombrix::web {

namespace {

const char* const kDevelopmentOrigins[] = {"http://localhost:5173", "http://127.0.0.1:5173", "http://localhost:3000",
                                           "http://127.0.0.1:3000", "http://localhost:3001", "http://127.0.0.1:3001"};

const Regex& local_origin_pattern() {
  static const Regex pattern(R"(https?://(localhost|127\.0\.0\.1)(:\d+)?)");
  return pattern;
}

}  // namespace

std::vector<std::string> parse_cors_origins(std::string_view setting) {
  std::vector<std::string> origins;
  // The whole setting is trimmed before splitting, then each item is trimmed again; "a, ,b" gives
  // two origins.
  for (const auto& item : split(trim_ascii(setting), ',')) {
    auto origin = trim_ascii(item);
    if (!origin.empty()) origins.push_back(std::move(origin));
  }
  return origins;
}

bool cors_origin_allowed(const std::vector<std::string>& explicit_origins, std::string_view origin) {
  if (origin.empty()) return false;
  // A non-empty explicit list replaces the local rules entirely. Matching is exact and
  // case-sensitive, so a trailing slash or a different port does not match.
  if (!explicit_origins.empty()) {
    for (const auto& allowed : explicit_origins) {
      if (allowed == origin) return true;
    }
    return false;
  }
  for (const char* allowed : kDevelopmentOrigins) {
    if (origin == allowed) return true;
  }
  return local_origin_pattern().full_match(origin);
}

std::optional<Response> cors_preflight(const std::vector<std::string>& explicit_origins, const Request& request) {
  if (request.method != "OPTIONS" || !request.headers.has("origin") ||
      !request.headers.has("access-control-request-method")) {
    // Any other request gets nullopt, including a plain OPTIONS request without these headers.
    return std::nullopt;
  }
  const std::string origin = request.headers.get("origin");
  if (!cors_origin_allowed(explicit_origins, origin)) {
    Response refused = text_response("Disallowed CORS origin", "text/plain; charset=utf-8", 400);
    refused.headers.set("Vary", "Origin");
    return refused;
  }
  Response response = text_response("OK", "text/plain; charset=utf-8", 200);
  response.headers.set("Access-Control-Allow-Origin", origin);
  response.headers.set("Access-Control-Allow-Credentials", "true");
  response.headers.set("Access-Control-Allow-Methods", "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT");
  const std::string requested_headers = request.headers.get("access-control-request-headers");
  // Requested headers are echoed back verbatim; when none are requested, no Allow-Headers header
  // is sent.
  if (!requested_headers.empty()) response.headers.set("Access-Control-Allow-Headers", requested_headers);
  // Browsers may reuse this answer for 600 seconds.
  response.headers.set("Access-Control-Max-Age", "600");
  response.headers.set("Vary", "Origin");
  return response;
}

void cors_decorate(const std::vector<std::string>& explicit_origins, const Request& request, Response& response) {
  const std::string origin = request.headers.get("origin");
  // An Allow-Origin header that is already present, such as on a pre-flight answer, is left
  // untouched, so the headers are never set twice.
  if (origin.empty() || response.headers.has("Access-Control-Allow-Origin")) return;
  if (!cors_origin_allowed(explicit_origins, origin)) return;
  response.headers.set("Access-Control-Allow-Origin", origin);
  response.headers.set("Access-Control-Allow-Credentials", "true");
  response.headers.set("Vary", "Origin");
}

}  // namespace ombrix::web
