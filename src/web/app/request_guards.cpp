/*
 * Runs before and after routing for each request: a host check, CORS preflight answers and HTTP
 * Basic credentials come first, CORS headers are added to every answer, and paths no route matched
 * are served from the static or front-end directories or refused with 404. `make_server_hooks`
 * packs these into `ServerHooks` whose lambdas hold `AppState` by reference, so the state must
 * outlive the server. `guard_studio_socket` wraps a socket handler so that origin and credential
 * are checked after the socket is accepted and before the handler sees it.
 */
#include "web/app/request_guards.hpp"

#include "web/app/auth.hpp"
#include "web/app/cors.hpp"
#include "web/app/host_guard.hpp"
#include "web/server/static_files.hpp"

namespace ombrix::web {

namespace {

BasicCredentials credentials_of(const AppState& state) { return {state.basic_user, state.basic_pass}; }

// A plain prefix compare with no separator check, so "/docs/x" and "/docsx" both count as reserved
// and never get the front-end index.
bool is_reserved_from_front_end(std::string_view path) {
  for (std::string_view prefix : {"/api", "/public", "/static", "/ws", "/docs", "/openapi.json"}) {
    if (path.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

// Static files, the studio front end and its client-side routes; runs when no
// route matched.
Response serve_unrouted(AppState& state, const Request& request) {
  std::error_code ec;
  // The 8 characters cut are "/static/", so "/static/app.js" is looked up as "app.js"; any other
  // path is looked up whole in the front-end directory. `ec` keeps the filesystem checks from
  // throwing.
  if (request.path.rfind("/static/", 0) == 0 && !state.static_dir.empty()) {
    if (auto file = resolve_static_file(state.static_dir, request.path.substr(8))) return file_response(*file);
  } else if (!state.ui_dir.empty() && std::filesystem::is_directory(state.ui_dir, ec)) {
    if (auto file = resolve_static_file(state.ui_dir, request.path)) return file_response(*file);
  }
  // Client-side routes such as "/bots/abc" get the index page, but only when the path is not
  // reserved, the index file exists and the client accepts HTML.
  if (!is_reserved_from_front_end(request.path) && std::filesystem::is_regular_file(state.ui_index, ec) &&
      accepts_html(request.headers.get("accept"))) {
    return file_response(state.ui_index);
  }
  throw HttpError(404, "Not Found");
}

std::optional<Response> before_routing(AppState& state, const Request& request) {
  // Public paths skip the host check.
  if (!is_public_path(request.path) && !host_allowed(state.allowed_hosts, request.headers.get("host"))) {
    return error_response(403, "Host not allowed");
  }
  if (auto preflight = cors_preflight(state.cors_origins, request)) return preflight;
  // Sockets check their credential themselves, after accepting.
  if (request.websocket_upgrade || !state.basic_auth_enabled || request.method == "OPTIONS") return std::nullopt;
  if (basic_auth_ok(credentials_of(state), request.headers.get("authorization"))) return std::nullopt;
  // The `WWW-Authenticate: Basic` header on the 401 is what makes a browser ask for the
  // credential.
  Response refused;
  refused.status = 401;
  refused.headers.set("WWW-Authenticate", "Basic");
  return refused;
}

bool socket_origin_allowed(const AppState& state, const Request& request) {
  const std::string origin = request.headers.get("origin");
  if (origin.empty()) return true;  // not a browser page
  const std::string host = request.headers.get("host");
  // A page served from this same host (by http or https) is accepted before the configured CORS
  // origins are consulted.
  if (!host.empty() && (origin == "http://" + host || origin == "https://" + host)) return true;
  return cors_origin_allowed(state.cors_origins, origin);
}

void refuse_socket(WebSocket& socket, const char* error, int code) {
  // The error JSON is sent before the close so the client learns the reason alongside the close
  // code.
  socket.send_json(Json{{"type", "error"}, {"error", error}});
  socket.close(code);
}

}  // namespace

Response http_error_answer(const HttpError& error) { return error_response(error.status, error.detail); }

ServerHooks make_server_hooks(AppContext& context) {
  AppState& state = context.state();
  ServerHooks hooks;
  hooks.before = [&state](const Request& request) { return before_routing(state, request); };
  hooks.after = [&state](const Request& request, Response& response) {
    cors_decorate(state.cors_origins, request, response);
  };
  hooks.not_found = [&state](Request& request) { return serve_unrouted(state, request); };
  hooks.on_http_error = [](const Request&, const HttpError& error) { return http_error_answer(error); };
  return hooks;
}

WebSocketHandler guard_studio_socket(AppContext& context, WebSocketHandler handler) {
  // Origin is checked before the credential, so a foreign page gets 4403 even with a valid
  // credential; the wrapped handler runs only when both pass.
  return [&state = context.state(), handler = std::move(handler)](std::shared_ptr<WebSocket> socket) {
    const Request& request = socket->request();
    if (!socket_origin_allowed(state, request)) return refuse_socket(*socket, "Origin not allowed", 4403);
    if (!basic_auth_ok(credentials_of(state), ws_auth_header(request))) {
      return refuse_socket(*socket, "Unauthorized", 4401);
    }
    handler(std::move(socket));
  };
}

}  // namespace ombrix::web
