#include "web/routes/core_routes.hpp"

#include "web/app/auth.hpp"
#include "web/server/static_files.hpp"

namespace ombrix::web {

namespace {

Response root(AppState& state, const Request& request) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(state.ui_index, ec) && accepts_html(request.headers.get("accept"))) {
    return file_response(state.ui_index);
  }
  return json_response(
      Json{{"ok", true}, {"api_base", "/api"}, {"public_widget_js", "/public/widget.js"}, {"docs", "/docs"}});
}

}  // namespace

void register_core_routes(AppContext& context, Router& router) {
  // Answered on the loop: a stat and, for browsers, one small cached file read
  // cost less than the hop to a worker thread and back.
  router.add("GET", "/", [&state = context.state()](Request& request) { return root(state, request); }, RunOn::loop);
}

}  // namespace ombrix::web
