/*
 * Turns stored `Bot` and `IntegrationTool` records into the JSON objects the routes answer with:
 * ids in hyphenated form, times in ISO form, and secrets held back. The bot's credential document
 * is opened with the optional box and shown masked, and a tool's stored headers are replaced by a
 * masked copy plus a flag saying whether any are configured.
 */
#include "web/routes/bot_json.hpp"

#include "common/time.hpp"
#include "common/uuid.hpp"
#include "config/agent_auth_secrets.hpp"
#include "config/secrets_display.hpp"
#include "llm/provider_names.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_set.hpp"

namespace ombrix::web {

namespace {

// An empty stored document, a document that opens to nothing, or one whose opening throws all show
// as "{}", so a bad or undecryptable value never fails a bot listing.
std::string shown_agent_auth(const Bot& bot, const CryptoBox* box) {
  if (bot.data_agent_auth_json.empty()) return "{}";
  try {
    std::string document = open_agent_auth(bot.data_agent_auth_json, box);
    return document.empty() ? "{}" : mask_agent_auth(document);
  } catch (const std::exception&) {
    return "{}";
  }
}

}  // namespace

Json bot_to_dict(const Bot& bot, const CryptoBox* box) {
  Json json = Json::object();
  json["id"] = uuid_hyphenated(bot.id);
  json["name"] = bot.name;
  json["llm_provider"] = llm::llm_provider_for_bot(bot);
  json["openai_model"] = bot.openai_model;
  json["web_search_model"] = bot.web_search_model;
  json["codex_model"] = bot.codex_model;
  json["summary_model"] = bot.summary_model;
  // A stored 0 is shown as 16, the same value creation stores for an absent or zero window.
  json["history_window_turns"] = bot.history_window_turns == 0 ? 16 : bot.history_window_turns;
  json["enable_data_agent"] = bot.enable_data_agent;
  json["data_agent_api_spec_text"] = bot.data_agent_api_spec_text;
  json["data_agent_auth_json"] = shown_agent_auth(bot, box);
  json["data_agent_system_prompt"] = bot.data_agent_system_prompt;
  json["data_agent_return_result_directly"] = bot.data_agent_return_result_directly;
  json["data_agent_prewarm_on_start"] = bot.data_agent_prewarm_on_start;
  json["data_agent_prewarm_prompt"] = bot.data_agent_prewarm_prompt;
  json["enable_host_actions"] = bot.enable_host_actions;
  json["enable_host_shell"] = bot.enable_host_shell;
  json["require_host_action_approval"] = bot.require_host_action_approval;
  // The set gives the names sorted and each once.
  const std::set<std::string> disabled = disabled_tool_names(bot);
  json["disabled_tools"] = Json(std::vector<std::string>(disabled.begin(), disabled.end()));
  json["system_prompt"] = bot.system_prompt;
  json["language"] = bot.language;
  json["openai_asr_model"] = bot.openai_asr_model;
  json["openai_tts_model"] = bot.openai_tts_model;
  json["openai_tts_voice"] = bot.openai_tts_voice;
  json["openai_tts_speed"] = bot.openai_tts_speed;
  json["start_message_mode"] = bot.start_message_mode;
  json["start_message_text"] = bot.start_message_text;
  json["created_at"] = format_iso_time(bot.created_at);
  json["updated_at"] = format_iso_time(bot.updated_at);
  return json;
}

Json tool_to_dict(const IntegrationTool& tool) {
  Json json = Json::object();
  json["id"] = uuid_hyphenated(tool.id);
  json["bot_id"] = uuid_hyphenated(tool.bot_id);
  json["name"] = tool.name;
  json["description"] = tool.description;
  json["url"] = tool.url;
  json["method"] = tool.method;
  json["enabled"] = tool.enabled;
  // The stored JSON text of required argument names is parsed into a list for the client.
  json["args_required"] = Json(parse_required_args_json(tool.args_required_json));
  // The raw header template is always answered as "{}"; the studio learns only the masked form and
  // whether headers exist.
  json["headers_template_json"] = "{}";
  json["headers_template_json_masked"] = mask_headers_json(tool.headers_template_json);
  json["headers_configured"] = headers_configured(tool.headers_template_json);
  json["request_body_template"] = tool.request_body_template;
  json["parameters_schema_json"] = tool.parameters_schema_json;
  json["response_schema_json"] = tool.response_schema_json;
  json["codex_prompt"] = tool.codex_prompt;
  json["postprocess_python"] = tool.postprocess_python;
  json["return_result_directly"] = tool.return_result_directly;
  json["response_mapper_json"] = tool.response_mapper_json;
  json["pagination_json"] = tool.pagination_json;
  json["static_reply_template"] = tool.static_reply_template;
  json["use_codex_response"] = tool.use_codex_response;
  json["created_at"] = format_iso_time(tool.created_at);
  json["updated_at"] = format_iso_time(tool.updated_at);
  return json;
}

}  // namespace ombrix::web
