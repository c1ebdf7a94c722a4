/*
 * Builds the definitions of the host-action, screenshot-capture and screenshot-summary tools. Each
 * builder fills a fresh properties object with typed_property fields, wraps it with
 * closed_parameters and passes it to function_tool.
 */
#include "tools/host_action_tool_defs.hpp"

#include "tools/tool_schema.hpp"

namespace ombrix {

namespace {

// These tools leave `additionalProperties` unset: their arguments are read by
// name only.
Json closed_parameters(Json properties, Json required) {
  // The result holds `type`, `properties` and `required`, and nothing else.
  Json params = Json::object();
  params["type"] = "object";
  params["properties"] = std::move(properties);
  params["required"] = std::move(required);
  return params;
}

}  // namespace

Json host_action_tool() {
  Json action = Json::object();
  action["type"] = "string";
  // The enum limits `action` to these two values; `command` and `script` stay optional because
  // each applies to one action only.
  action["enum"] = Json::array({"run_shell", "run_applescript"});
  action["description"] = "Type of host action.";

  Json props = Json::object();
  props["action"] = std::move(action);
  props["command"] = typed_property("string", "Shell command to run (for run_shell).");
  props["script"] = typed_property("string", "AppleScript to run (for run_applescript).");
  props["follow_up"] = typed_property("boolean", "If true, force a follow-up assistant reply after the action runs.");
  props["next_reply"] = typed_property("string", "Keep this empty");
  // Only `action` is required; `follow_up` and `next_reply` may be left out.
  return function_tool("request_host_action",
                       "Use this when a task requires running local shell commands or AppleScript.",
                       closed_parameters(std::move(props), Json::array({"action"})));
}

Json capture_screenshot_tool_def() {
  Json props = Json::object();
  props["path"] = typed_property("string", "Relative path (within workspace) to write the screenshot file.");
  props["follow_up"] =
      typed_property("boolean", "If true, force a follow-up assistant reply after the screenshot is ready.");
  // `path` is required; `follow_up` is optional.
  return function_tool("capture_screenshot",
                       "Capture a screenshot on the host machine and save it to the Isolated Workspace workspace.",
                       closed_parameters(std::move(props), Json::array({"path"})));
}

Json summarize_screenshot_tool_def() {
  Json props = Json::object();
  props["path"] = typed_property(
      "string", "Relative path to the image file in the workspace (e.g. screenshots/screenshot-123.png).");
  props["prompt"] = typed_property("string", "Optional prompt to guide the summary.");
  // Only `path` is required; `prompt` is optional.
  return function_tool("summarize_screenshot",
                       "Summarize an image stored in the Isolated Workspace workspace (e.g., a captured screenshot).",
                       closed_parameters(std::move(props), Json::array({"path"})));
}

}  // namespace ombrix
