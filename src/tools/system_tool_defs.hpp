#pragma once
// The fixed tools every assistant may be offered, and which of them a given bot
// gets. Each definition is built afresh on every call, so callers may modify
// what they receive. Definitions use the function-tool form: keys `type`,
// `name`, `description`, `parameters`, `strict`, in that order.
#include "common/json.hpp"
#include "store/records.hpp"

#include <string>
#include <vector>

namespace ombrix {

// Lets the model store conversation variables and say `next_reply` without a
// second model call.
Json set_metadata_tool_def();
// The same tool under the name `set_variable`: accepted when called, never offered.
Json set_variable_tool_def();
// `{"type": "web_search"}`: the provider's own search; nothing runs here.
Json web_search_tool_def();
Json http_request_tool_def();
Json give_command_to_data_agent_tool_def();

// What identifies a definition in the switched-off list: its `name`, or its
// `type` when it has no name (the built-in web search); empty when neither is text.
std::string tool_identity(const Json& def);

// The system tools of a bot, in the order they are offered: set_metadata;
// web_search (OpenAI provider only); http_request; give_command_to_data_agent
// and summarize_screenshot (data agent on); request_host_action (host actions
// on) and capture_screenshot (host actions and host shell both on).
std::vector<Json> system_tools_defs(const Bot& bot);

}  // namespace ombrix
