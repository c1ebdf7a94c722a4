#include "web/routes/core_routes.hpp"

#include "common/browser_opener.hpp"
#include "common/environment.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "store/builtin_bots.hpp"
#include "web/app/auth.hpp"
#include "web/app/request_fields.hpp"
#include "web/routes/widget_config.hpp"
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

std::string text_or(std::string text, std::string_view fallback) {
  return text.empty() ? std::string(fallback) : text;
}

// The studio page the launcher's address serves. The path stays a path on that
// address (a URL given as path opens the dashboard) and reaches the opener as
// one argument, with characters that cannot stand in a URL escaped.
std::string dashboard_url(const std::string& requested_path) {
  const std::string host = text_or(env_text("CORVANTA_LAUNCH_HOST"), "127.0.0.1");
  const std::string port = text_or(env_text("CORVANTA_LAUNCH_PORT"), "8000");
  std::string path = text_or(utf8_trim(requested_path), text_or(env_text("CORVANTA_OPEN_PATH"), "/dashboard"));
  if (path.find("://") != std::string::npos) path = "/dashboard";
  if (path.front() != '/') path.insert(path.begin(), '/');
  return "http://" + host + ":" + port + percent_encode(path, "/?#[]@!$&'()*+,;=:%~");
}

Response open_dashboard(const Request& request) {
  BodyFields fields(json_object_body(request, /*allow_empty=*/true));
  const std::string path = fields.nullable_text("path").value_or("");
  fields.check();
  const std::string url = dashboard_url(path);
  return json_response(Json{{"ok", open_url_in_browser(url)}, {"url", url}});
}

}  // namespace

void register_core_routes(AppContext& context, Router& router) {
  router.add("GET", "/api/system-bot", [&context](Request&) {
    UnitOfWork work(context.engine());
    const Bot guide = get_or_create_system_bot(work);
    return json_response(Json{{"id", uuid_hyphenated(guide.id)}, {"name", guide.name}});
  });
  router.add("GET", "/api/widget-config", [&context](Request&) {
    UnitOfWork work(context.engine());
    return json_response(read_widget_config(work));
  });
  router.add("POST", "/api/widget-config", [&context](Request& request) {
    BodyFields fields(json_object_body(request));
    const auto bot_id = fields.nullable_text("bot_id");
    const auto widget_mode = fields.nullable_text("widget_mode");
    fields.check();
    UnitOfWork work(context.engine());
    return json_response(update_widget_config(work, bot_id, widget_mode));
  });
  router.add("POST", "/api/open-dashboard", open_dashboard);
  // Answered on the loop: a stat and, for browsers, one small cached file read
  // cost less than the hop to a worker thread and back.
  router.add("GET", "/", [&state = context.state()](Request& request) { return root(state, request); }, RunOn::loop);
}

}  // namespace ombrix::web
