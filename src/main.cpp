// OmbrixServer: settle the port, announce it, then build and serve the studio.
#include "launcher/launcher.hpp"
#include "launcher/port_selection.hpp"
#include "web/app/create_app.hpp"

int main() {
  return ombrix::launch(ombrix::kLaunchHost, ombrix::preferred_port_from_env(),
                        [](const std::string& host, int port) { return ombrix::web::serve_app(host, port); });
}
