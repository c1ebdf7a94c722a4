#pragma once
// Assembly of the whole HTTP and WebSocket application.
#include "web/app/app_state.hpp"
#include "web/server/http_server.hpp"

#include <memory>
#include <string>

namespace ombrix::web {

struct App {
  std::unique_ptr<AppContext> context;
  Router router;
  ServerHooks hooks;
};

// Loads the settings, prepares the database, installs the request guards
// (Host, CORS, basic authentication), registers every route group in its fixed
// order and the studio front end. Throws when the settings, the database or
// the schema cannot be prepared.
App create_app();

// Builds the application and serves it on host:port until SIGINT or SIGTERM.
// Returns the process exit status; a failure to build is reported on stderr.
int serve_app(const std::string& host, int port);

}  // namespace ombrix::web
