#include "web/server/router.hpp"

#include "common/text.hpp"

namespace ombrix::web {

void Router::add(std::string method, std::string pattern, Handler handler, RunOn run_on) {
  routes_.push_back(Route{std::move(method), std::move(pattern), std::move(handler), run_on, {}});
}

void Router::add_websocket(std::string pattern, WebSocketHandler handler) {
  routes_.push_back(Route{"", std::move(pattern), {}, RunOn::loop, std::move(handler)});
}

bool match_pattern(std::string_view pattern, std::string_view path, std::map<std::string, std::string>& params) {
  const auto pattern_parts = split(pattern, '/');
  const auto path_parts = split(path, '/');
  if (pattern_parts.size() != path_parts.size()) return false;
  std::map<std::string, std::string> found;
  for (std::size_t i = 0; i < pattern_parts.size(); ++i) {
    const auto& want = pattern_parts[i];
    if (want.size() >= 2 && want.front() == '{' && want.back() == '}') {
      if (path_parts[i].empty()) return false;
      found[want.substr(1, want.size() - 2)] = path_parts[i];
    } else if (want != path_parts[i]) {
      return false;
    }
  }
  params = std::move(found);
  return true;
}

Router::Match Router::match(std::string_view method, std::string_view path, bool websocket) const {
  Match result;
  for (const auto& route : routes_) {
    const bool is_socket_route = static_cast<bool>(route.websocket);
    if (is_socket_route != websocket) continue;
    std::map<std::string, std::string> params;
    if (!match_pattern(route.pattern, path, params)) continue;
    if (websocket || route.method == method || (method == "HEAD" && route.method == "GET")) {
      result.route = &route;
      result.params = std::move(params);
      return result;
    }
    result.path_matched_other_method = true;
  }
  return result;
}

}  // namespace ombrix::web
