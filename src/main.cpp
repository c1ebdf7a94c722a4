// OmbrixServer: settle the port, announce it, then build and serve the studio.
#include "launcher/launcher.hpp"
#include "web/app/create_app.hpp"

int main() {
  return ombrix::launch([](const std::string& host, int port) { return ombrix::web::serve_app(host, port); });
}
