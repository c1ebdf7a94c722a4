#pragma once
#include <string>

namespace ombrix {

// Asks the desktop to open `url` in the default browser (`xdg-open`, `open` on
// macOS), passing it as one argument, never through a shell. True when the
// opener ran and reported success.
bool open_url_in_browser(const std::string& url);

}  // namespace ombrix
