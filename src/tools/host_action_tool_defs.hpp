#pragma once
// Definitions of the tools that act on the user's own machine (shell commands,
// AppleScript, screenshots) and of the screenshot summary. Each call returns a
// new definition.
#include "common/json.hpp"

namespace ombrix {

// `request_host_action`.
Json host_action_tool();
Json capture_screenshot_tool_def();
Json summarize_screenshot_tool_def();

}  // namespace ombrix
