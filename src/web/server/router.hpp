#pragma once
// Routes in registration order: the first route whose method and path match
// handles a request. Patterns are literal segments and `{name}` parameters,
// e.g. `/api/bots/{bot_id}/tools/{tool_id}`.
#include "web/server/http_types.hpp"
#include "web/server/websocket.hpp"

#include <functional>
#include <string>
#include <vector>

namespace ombrix::web {

using Handler = std::function<Response(Request&)>;

// Where a handler runs: blocking handlers (database, files, outside calls) on
// the worker pool; quick non-blocking ones directly on the event loop.
enum class RunOn { worker, loop };

struct Route {
  std::string method;   // "GET", "POST", ...; empty for WebSocket routes
  std::string pattern;
  Handler handler;
  RunOn run_on = RunOn::worker;
  WebSocketHandler websocket;  // set for WebSocket routes
};

class Router {
 public:
  void add(std::string method, std::string pattern, Handler handler, RunOn run_on = RunOn::worker);
  void add_websocket(std::string pattern, WebSocketHandler handler);

  struct Match {
    const Route* route = nullptr;        // null when nothing matched
    bool path_matched_other_method = false;  // for 405 answers
    std::map<std::string, std::string> params;
  };
  Match match(std::string_view method, std::string_view path, bool websocket) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

// Matches one pattern against a decoded path, filling params.
bool match_pattern(std::string_view pattern, std::string_view path, std::map<std::string, std::string>& params);

}  // namespace ombrix::web
