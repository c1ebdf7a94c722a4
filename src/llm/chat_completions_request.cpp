/*
 * Converts the system's messages and Responses-style tool definitions into a chat-completions
 * request body, and pulls the reply text out of a non-streamed answer. chat_completions_payload
 * combines chat_messages and chat_tools. Each malformed element is skipped rather than failing the
 * whole conversion.
 */
#include "llm/chat_completions_request.hpp"

#include "common/text.hpp"

namespace ombrix::llm {

namespace {

// True only for a member that exists, is a string and has at least one character; a number or
// empty text counts as absent.
bool non_empty_string(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// A description that is not text is sent as text rather than dropped, so the
// model still sees what the tool author wrote.
std::string description_text(const Json& tool) {
  const auto it = tool.find("description");
  if (it == tool.end() || it->is_null()) return {};
  if (it->is_string()) return utf8_trim(it->get_ref<const std::string&>());
  return utf8_trim(dump_json(*it));
}

Json parameters_of(const Json& tool) {
  const auto it = tool.find("parameters");
  // Null, an empty object or array, or empty text all count as no schema. Any other value, even a
  // non-empty string, is passed on as it stands.
  const bool missing = it == tool.end() || it->is_null() || ((it->is_object() || it->is_array()) && it->empty()) ||
                       (it->is_string() && it->get_ref<const std::string&>().empty());
  if (missing) return {{"type", "object"}, {"properties", Json::object()}};
  return *it;
}

}  // namespace

Json chat_messages(const std::vector<Message>& messages) {
  Json out = Json::array();
  for (const auto& m : messages) {
    // Messages with empty content are dropped, so a list of only empty messages yields an empty
    // array.
    if (m.content.empty()) continue;
    out.push_back({{"role", m.role}, {"content", m.content}});
  }
  return out;
}

Json chat_tools(const Json& responses_tools) {
  Json out = Json::array();
  if (!responses_tools.is_array()) return out;
  for (const auto& tool : responses_tools) {
    // Only objects whose type is "function" and that have a non-empty string name convert; entries
    // of any other type are skipped.
    if (!tool.is_object() || tool.value("type", Json()) != "function" || !non_empty_string(tool, "name")) continue;
    Json function = {{"name", tool["name"]}, {"description", description_text(tool)}, {"parameters", parameters_of(tool)}};
    out.push_back({{"type", "function"}, {"function", std::move(function)}});
  }
  return out;
}

Json chat_completions_payload(const std::string& model, const std::vector<Message>& messages,
                              const Json& responses_tools, bool stream) {
  Json payload = {{"model", model}, {"messages", chat_messages(messages)}};
  Json tools = chat_tools(responses_tools);
  // An empty tool list is left out entirely rather than sent as `[]`.
  if (!tools.empty()) payload["tools"] = std::move(tools);
  if (stream) payload["stream"] = true;
  return payload;
}

std::string chat_completion_text(const Json& response) {
  if (!response.is_object()) return {};
  const auto choices = response.find("choices");
  if (choices == response.end() || !choices->is_array() || choices->empty()) return {};
  const Json& first = choices->front();
  if (!first.is_object()) return {};
  const auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return {};
  const auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return {};
  return utf8_trim(content->get_ref<const std::string&>());
}

}  // namespace ombrix::llm
