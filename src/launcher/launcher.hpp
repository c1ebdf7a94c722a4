#pragma once
// The server's entry: pick the port, announce it on standard output, open the
// studio in the browser if wanted, then build and serve the application.
#include <functional>
#include <string>

namespace ombrix {

inline constexpr const char* kLaunchHost = "127.0.0.1";

using BuildAndServe = std::function<int(const std::string& host, int port)>;

// Launches on 127.0.0.1 with 8000 as the preferred port. Returns the result of
// `build_and_serve`, or 0 without printing anything when the user cancels a
// port dialog.
int launch(const BuildAndServe& build_and_serve);
// The same with another host and preferred port.
int launch(const std::string& host, int preferred_port, const BuildAndServe& build_and_serve);

// `http://<host>:<port><path>`.
std::string studio_url(const std::string& host, int port, const std::string& path);


}  // namespace ombrix
