#include "launcher/launcher.hpp"

#include "common/browser_opener.hpp"
#include "launcher/port_selection.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace ombrix {

namespace {

constexpr auto kBrowserDelay = std::chrono::milliseconds(1200);

void announce(const std::string& host, int port) {
  std::fflush(stdout);  // anything buffered earlier goes first
  std::fprintf(stdout, "OMBRIX_HOST=%s\n", host.c_str());
  std::fflush(stdout);
  std::fprintf(stdout, "OMBRIX_PORT=%d\n", port);
  std::fflush(stdout);
}

}  // namespace

std::string studio_url(const std::string& host, int port, const std::string& path) {
  return "http://" + host + ":" + std::to_string(port) + path;
}

int launch(const BuildAndServe& build_and_serve) { return launch(kLaunchHost, kDefaultPort, build_and_serve); }

int launch(const std::string& host, int preferred_port, const BuildAndServe& build_and_serve) {
  const bool open_browser = browser_opening_enabled();
  const auto port = select_port(host, preferred_port);
  if (!port) return 0;

  ::setenv("CORVANTA_LAUNCH_HOST", host.c_str(), 1);
  ::setenv("CORVANTA_LAUNCH_PORT", std::to_string(*port).c_str(), 1);
  announce(host, *port);

  if (open_browser) {
    // The server is not listening yet; the delay gives it time to start. The
    // thread is detached so a slow opener never holds up the server or its exit.
    std::thread([url = studio_url(host, *port, browser_open_path())] {
      std::this_thread::sleep_for(kBrowserDelay);
      open_url_in_browser(url);
    }).detach();
  }
  return build_and_serve(host, *port);
}

}  // namespace ombrix
