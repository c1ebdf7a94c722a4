/*
 * Turns stored conversations and messages into the JSON objects the conversation routes send. Both
 * public conversation builders go through one shared builder, so the list and detail forms share
 * the same keys, and only the detail form adds the group keys. Optional timings, metrics and
 * sender fields that are absent become JSON null rather than being left out. A message whose role
 * is "tool" also gets its parsed content document, tool name and kind.
 */
#include "web/routes/conversation_json.hpp"

#include "common/time.hpp"
#include "common/uuid.hpp"

namespace ombrix::web {

namespace {

// An empty optional becomes null rather than a missing key, so every answer carries the same set
// of keys.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json conversation_dict(const Conversation& conversation, Json bot_name, std::int64_t unread_count,
                       bool with_group_fields) {
  Json json = Json::object();
  json["id"] = uuid_hyphenated(conversation.id);
  json["bot_id"] = uuid_hyphenated(conversation.bot_id);
  json["bot_name"] = std::move(bot_name);
  json["test_flag"] = conversation.test_flag;
  // An empty stored string is sent as the text "{}", so the field always holds JSON object text.
  json["metadata_json"] = conversation.metadata_json.empty() ? "{}" : conversation.metadata_json;
  if (with_group_fields) {
    json["is_group"] = conversation.is_group;
    json["group_title"] = conversation.group_title;
    // An empty stored list is sent as the text "[]", in the same way as metadata_json above.
    json["group_bots_json"] = conversation.group_bots_json.empty() ? "[]" : conversation.group_bots_json;
  }
  json["llm_input_tokens_est"] = conversation.llm_input_tokens_est;
  json["llm_output_tokens_est"] = conversation.llm_output_tokens_est;
  json["cost_usd_est"] = conversation.cost_usd_est;
  json["last_asr_ms"] = or_null(conversation.last_asr_ms);
  json["last_llm_ttfb_ms"] = or_null(conversation.last_llm_ttfb_ms);
  json["last_llm_total_ms"] = or_null(conversation.last_llm_total_ms);
  json["last_tts_first_audio_ms"] = or_null(conversation.last_tts_first_audio_ms);
  json["last_total_ms"] = or_null(conversation.last_total_ms);
  json["last_message_at"] =
      conversation.last_message_at ? Json(format_iso_time(*conversation.last_message_at)) : Json(nullptr);
  json["last_message_preview"] = conversation.last_message_preview;
  json["unread_count"] = unread_count;
  json["created_at"] = format_iso_time(conversation.created_at);
  json["updated_at"] = format_iso_time(conversation.updated_at);
  return json;
}

// What a stored tool message says: its document, the tool's name, and whether
// it records the call (arguments) or the result.
struct ToolFields {
  Json tool = nullptr;
  Json tool_name = nullptr;
  Json tool_kind = nullptr;
};

// Every field stays null unless the role is "tool" and the content parses to a JSON object. The
// name is taken only when "tool" is a string. A document holding both "arguments" and "result"
// counts as a "call", because "arguments" is checked first.
ToolFields tool_fields(const ConversationMessage& message) {
  ToolFields fields;
  if (message.role != "tool") return fields;
  auto document = parse_json(message.content);
  if (!document || !document->is_object()) return fields;
  if (auto name = document->find("tool"); name != document->end() && name->is_string()) fields.tool_name = *name;
  if (document->contains("arguments")) fields.tool_kind = "call";
  else if (document->contains("result")) fields.tool_kind = "result";
  // The document is moved only after the name has been copied out of it.
  fields.tool = std::move(*document);
  return fields;
}

}  // namespace

Json conversation_list_item(const Conversation& conversation, const std::optional<std::string>& bot_name,
                            std::int64_t unread_count) {
  // A missing bot name becomes null here, whereas the detail form always has a name string.
  return conversation_dict(conversation, or_null(bot_name), unread_count, false);
}

Json conversation_detail(const Conversation& conversation, const std::string& bot_name, std::int64_t unread_count) {
  return conversation_dict(conversation, bot_name, unread_count, true);
}

Json message_to_dict(const ConversationMessage& message) {
  ToolFields tool = tool_fields(message);
  Json json = Json::object();
  json["id"] = uuid_hyphenated(message.id);
  json["role"] = message.role;
  json["content"] = message.content;
  json["created_at"] = format_iso_time(message.created_at);
  json["tool"] = std::move(tool.tool);
  json["tool_name"] = std::move(tool.tool_name);
  json["tool_kind"] = std::move(tool.tool_kind);
  // Citations stored as text that does not parse fall back to an empty array.
  json["citations"] = parse_json_or(message.citations_json, Json::array());
  json["sender_bot_id"] = message.sender_bot_id ? Json(uuid_hyphenated(*message.sender_bot_id)) : Json(nullptr);
  json["sender_name"] = or_null(message.sender_name);
  // Metric keys are short names; each value is null when the message did not record that measure.
  json["metrics"] = Json{{"in", or_null(message.input_tokens_est)},
                         {"out", or_null(message.output_tokens_est)},
                         {"cost", or_null(message.cost_usd_est)},
                         {"asr", or_null(message.asr_ms)},
                         {"llm1", or_null(message.llm_ttfb_ms)},
                         {"llm", or_null(message.llm_total_ms)},
                         {"tts1", or_null(message.tts_first_audio_ms)},
                         {"total", or_null(message.total_ms)}};
  return json;
}

}  // namespace ombrix::web
