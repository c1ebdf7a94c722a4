/*
 * Assembles the application at startup and runs it. Settings are loaded, the database engine is
 * opened and initialised with demo seeding, and the built-in bots are ensured. The request-level
 * state is then filled from settings and environment before the context, server hooks and routes
 * are built on it. Each step logs its elapsed time. serve_app wraps this, hands the router and
 * hooks to the HTTP server, and connects the context's loop poster to that server.
 */
#include "web/app/create_app.hpp"

#include "common/environment.hpp"
#include "common/logging.hpp"
#include "common/text.hpp"
#include "store/builtin_bots.hpp"
#include "store/demo_seed.hpp"
#include "store/init_db.hpp"
#include "web/app/cors.hpp"
#include "web/app/host_guard.hpp"
#include "web/app/request_guards.hpp"
#include "web/routes/register_all.hpp"

#include <unistd.h>

#include <chrono>
#include <iostream>

namespace ombrix::web {

namespace fs = std::filesystem;

namespace {

std::string trimmed(const std::optional<std::string>& value) { return value ? utf8_trim(*value) : std::string(); }

// Data the server serves (`static/`, `ui/`): beside the executable in an
// installation, else the checkout's `resources/` folder.
fs::path resource_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // On Linux the executable's own path is read through /proc. If that fails, or no resources
  // folder sits beside it, the compiled-in default is used.
  if (!ec && fs::is_directory(exe.parent_path() / "resources", ec)) return exe.parent_path() / "resources";
  return OMBRIX_DEFAULT_RESOURCE_DIR;
}

class StartupClock {
 public:
  double since_start() const { return seconds_since(start_); }
  static double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

App create_app() {
  // Measures from its own construction, so the logged times are seconds since create_app began.
  const StartupClock clock;
  auto log = get_logger("corvanta.web");
  log->info("create_app: start");

  auto state = std::make_unique<AppState>();
  state->settings = load_settings();
  log->info("create_app: settings loaded ({:.2f}s)", clock.since_start());

  state->engine = std::make_unique<Engine>(state->settings.db_url);
  log->info("create_app: db engine ready ({:.2f}s)", clock.since_start());

  // Taken separately so the system-bot message reports the time since database initialisation
  // began, not since start.
  const auto init_db_start = std::chrono::steady_clock::now();
  init_db(*state->engine, seed_demo_data);
  log->info("create_app: init_db done ({:.2f}s)", clock.since_start());

  // The built-in assistants must exist before the first request; a failure
  // here leaves the server usable, so it is only logged.
  try {
    UnitOfWork work = state->engine->open();
    get_or_create_system_bot(work);
    get_or_create_showcase_bot(work);
    log->info("create_app: system bots ensured ({:.2f}s)", StartupClock::seconds_since(init_db_start));
  } catch (const std::exception&) {
    log->error("create_app: failed to ensure system bots");
  }

  log->info("create_app: app created ({:.2f}s)", clock.since_start());

  state->logger = log;
  state->download_base_url = utf8_trim(state->settings.download_base_url);
  // A blank setting falls back to the loopback address on port 8000.
  if (state->download_base_url.empty()) state->download_base_url = "127.0.0.1:8000";
  state->basic_user = trimmed(state->settings.basic_auth_user);
  state->basic_pass = trimmed(state->settings.basic_auth_pass);
  // Authentication is on only when both the trimmed user and the trimmed password are non-empty,
  // the same rule as BasicCredentials::enabled.
  state->basic_auth_enabled = !state->basic_user.empty() && !state->basic_pass.empty();
  state->cors_origins = parse_cors_origins(env_text("CORVANTA_CORS_ORIGINS"));
  state->allowed_hosts = parse_allowed_hosts(env_text("CORVANTA_ALLOWED_HOSTS"));
  state->ui_options = default_ui_options();

  const fs::path resources = resource_dir();
  std::error_code ec;
  if (fs::is_directory(resources / "static", ec)) state->static_dir = resources / "static";
  const std::string ui_override = env_text("CORVANTA_UI_DIR");
  // A non-empty CORVANTA_UI_DIR replaces the resources ui folder; index.html is looked for inside
  // whichever folder is chosen.
  state->ui_dir = ui_override.empty() ? resources / "ui" : fs::path(ui_override);
  state->ui_index = state->ui_dir / "index.html";

  App app;
  app.context = std::make_unique<AppContext>(std::move(state));
  // Hooks and routes receive the context after the state has moved into it, so they see the fully
  // filled state.
  app.hooks = make_server_hooks(*app.context);
  register_all(*app.context, app.router);
  log->info("create_app: done ({:.2f}s)", clock.since_start());
  return app;
}

int serve_app(const std::string& host, int port) {
  App app;
  try {
    app = create_app();
  } catch (const std::exception& error) {
    std::cerr << "ERROR: cannot initialise the application: " << error.what() << std::endl;
    // A failure to build is reported on stderr with exit status 1, as is a failure to listen
    // below.
    return 1;
  }
  HttpServer server(ServerOptions{.host = host, .port = port, .worker_threads = 8}, std::move(app.router),
                    std::move(app.hooks));
  // From here on, post_to_loop sends tasks to the server's event loop instead of running them
  // inline.
  app.context->set_loop_poster([&server](std::function<void()> task) { server.post_to_loop(std::move(task)); });
  try {
    server.listen();
  } catch (const std::exception& error) {
    std::cerr << "ERROR: " << error.what() << std::endl;
    return 1;
  }
  server.run(/*stop_on_signals=*/true);
  return 0;
}

}  // namespace ombrix::web
