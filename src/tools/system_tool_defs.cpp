/*
 * Assembles the fixed tool definitions that can be offered to any bot and chooses which ones a
 * given bot receives. Each builder makes a new definition from typed_property and any_of_property
 * fields, wrapped by object_parameters and function_tool. system_tools_defs appends them in offer
 * order according to the bot's provider and feature flags, and tool_identity reads back the text
 * that identifies a definition.
 */
#include "tools/system_tool_defs.hpp"

#include "llm/provider_names.hpp"

#include "common/text.hpp"
#include "tools/host_action_tool_defs.hpp"
#include "tools/tool_schema.hpp"

namespace ombrix {

namespace {

// Unlike the host-action parameters, these always set `additionalProperties` explicitly.
Json object_parameters(Json properties, Json required, bool additional_properties) {
  Json params = Json::object();
  params["type"] = "object";
  params["properties"] = std::move(properties);
  params["required"] = std::move(required);
  params["additionalProperties"] = additional_properties;
  return params;
}

// Shared by set_metadata and set_variable, so the two differ only in name. The open parameters
// (`additionalProperties` true) let the model pass arbitrary variable keys beside `next_reply` and
// `checkpoint`.
Json metadata_tool(std::string_view name) {
  Json props = Json::object();
  props["next_reply"] = typed_property("string", "What the assistant should say next (no second LLM call).");
  props["checkpoint"] = typed_property("string", "Optional checkpoint/state name for the conversation.");
  return function_tool(name,
                       "Set or update conversation variables/metadata as key/value pairs. Include a "
                       "'next_reply' string to say to the user after updating variables.",
                       object_parameters(std::move(props), Json::array({"next_reply"}), true));
}

}  // namespace

Json set_metadata_tool_def() { return metadata_tool("set_metadata"); }

Json set_variable_tool_def() { return metadata_tool("set_variable"); }

// Has no `name`, so tool_identity falls back to its `type`.
Json web_search_tool_def() { return Json{{"type", "web_search"}}; }

Json http_request_tool_def() {
  Json arg_props = Json::object();
  arg_props["url"] = typed_property("string", "Full URL for the request (may include query params).");
  arg_props["method"] = typed_property("string", "HTTP method (GET/POST/PUT/PATCH/DELETE/HEAD/OPTIONS).");
  // any_of_property lets these take either a JSON value or its text form.
  arg_props["headers"] = any_of_property({"object", "string"}, "Request headers as JSON or a JSON string.");
  arg_props["body"] = any_of_property({"object", "array", "string", "number", "boolean"},
                                      "Request body as JSON or raw string.");
  arg_props["query"] = any_of_property({"object", "string"}, "Optional query params as JSON or JSON string.");
  arg_props["fields_required"] =
      any_of_property({"string", "array"},
                      "List of response fields needed for the answer (comma or newline separated). Used to "
                      "auto-build a response mapper if none is provided.");
  arg_props["why_api_was_called"] = typed_property("string", "Short reason for this API call (user intent).");
  arg_props["response_mapper_json"] =
      any_of_property({"object", "string"},
                      "Optional response mapper (JSON) that maps output keys to templates like "
                      "{{response.data.id}}. Overrides fields_required when provided.");

  Json args = Json::object();
  args["type"] = "object";
  args["description"] = "Arguments used to call the HTTP API (required).";
  args["properties"] = std::move(arg_props);
  // Only `url` and `fields_required` are demanded; `method`, `headers`, `body` and the rest are
  // optional.
  args["required"] = Json::array({"url", "fields_required"});
  args["additionalProperties"] = true;

  Json props = Json::object();
  props["wait_reply"] = typed_property("string", "Short filler message to say while the tool runs.");
  props["args"] = std::move(args);
  // The outer object requires only `args`; `wait_reply` is optional for this tool.
  return function_tool("http_request",
                       "Call an external HTTP API. Provide the URL/method/headers/body, and specify "
                       "fields_required (or a response_mapper_json) to extract only the needed values. The "
                       "tool returns extracted fields; raw responses are not returned unless you map them.",
                       object_parameters(std::move(props), Json::array({"args"}), true));
}

Json give_command_to_data_agent_tool_def() {
  Json props = Json::object();
  props["what_to_do"] =
      typed_property("string", "Clear instruction for the Isolated Workspace. Be specific about inputs/outputs.");
  props["wait_reply"] = typed_property("string", "Short filler message to say while the Isolated Workspace runs.");
  // Both the instruction and the filler reply are required.
  return function_tool("give_command_to_data_agent",
                       "Delegate a data/API task to the Isolated Workspace (Codex CLI) running in an isolated "
                       "runtime for this conversation. Use this when you need to call external APIs or perform "
                       "structured data extraction outside the main chat model.",
                       object_parameters(std::move(props), Json::array({"what_to_do", "wait_reply"}), true));
}

std::string tool_identity(const Json& def) {
  // Anything that is not an object gives empty text.
  if (!def.is_object()) return {};
  auto name = def.find("name");
  // An empty name falls back to the type: {"name":"","type":"function"} gives "function", and
  // {"type":"web_search"} gives "web_search".
  if (name != def.end() && name->is_string() && !name->get_ref<const std::string&>().empty()) {
    return name->get<std::string>();
  }
  auto type = def.find("type");
  if (type != def.end() && type->is_string()) return type->get<std::string>();
  return {};
}

std::vector<Json> system_tools_defs(const Bot& bot) {
  std::vector<Json> defs;
  defs.push_back(set_metadata_tool_def());
  // Only the provider decides whether the provider-side web search is offered.
  if (llm::llm_provider_for_bot(bot) == llm::kProviderOpenAI) defs.push_back(web_search_tool_def());
  defs.push_back(http_request_tool_def());
  // The data-agent flag offers both the command tool and the screenshot summary.
  if (bot.enable_data_agent) {
    defs.push_back(give_command_to_data_agent_tool_def());
    defs.push_back(summarize_screenshot_tool_def());
  }
  if (bot.enable_host_actions) {
    defs.push_back(host_action_tool());
    // Nested inside the host-actions check, so capture_screenshot needs both flags; host shell
    // alone offers nothing.
    if (bot.enable_host_shell) defs.push_back(capture_screenshot_tool_def());
  }
  return defs;
}

}  // namespace ombrix
