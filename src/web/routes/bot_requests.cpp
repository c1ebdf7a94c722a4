/*
 * Turns studio bodies for creating and changing bots and integration tools into records or column
 * patches for the store. Creation reads every member through `BodyFields` with a fallback, calls
 * `check()` so every type problem comes out in one 422, and only then fills defaults and trims.
 * Updates go through `declared_members`, which keeps only members present in the body and listed
 * in `kBotFields` or `kToolFields`, reads each by its kind and checks them together; each value is
 * then normalised by name. Credential documents are sealed with the box, and on update masked
 * hints are first restored from the stored plain document.
 */
#include "web/routes/bot_requests.hpp"

#include "common/text.hpp"
#include "config/agent_auth_secrets.hpp"
#include "llm/provider_names.hpp"
#include "store/app_settings_store.hpp"
#include "web/app/request_fields.hpp"

#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix::web {

namespace {

// Chooses which nullable `BodyFields` getter reads a member.
enum class Kind { text, boolean, integer, number, text_list };

struct FieldKind {
  std::string_view name;
  Kind kind;
};

// The shape of a bot update body; members not listed here are skipped without a problem.
constexpr FieldKind kBotFields[] = {
    {"name", Kind::text},
    {"llm_provider", Kind::text},
    {"openai_model", Kind::text},
    {"openai_asr_model", Kind::text},
    {"web_search_model", Kind::text},
    {"codex_model", Kind::text},
    {"summary_model", Kind::text},
    {"history_window_turns", Kind::integer},
    {"enable_data_agent", Kind::boolean},
    {"data_agent_api_spec_text", Kind::text},
    {"data_agent_auth_json", Kind::text},
    {"data_agent_system_prompt", Kind::text},
    {"data_agent_return_result_directly", Kind::boolean},
    {"data_agent_prewarm_on_start", Kind::boolean},
    {"data_agent_prewarm_prompt", Kind::text},
    {"enable_host_actions", Kind::boolean},
    {"enable_host_shell", Kind::boolean},
    {"require_host_action_approval", Kind::boolean},
    {"system_prompt", Kind::text},
    {"language", Kind::text},
    {"openai_tts_model", Kind::text},
    {"openai_tts_voice", Kind::text},
    {"openai_tts_speed", Kind::number},
    {"start_message_mode", Kind::text},
    {"start_message_text", Kind::text},
    {"disabled_tools", Kind::text_list},
};

// The shape of a tool update body, read the same way as the bot shape.
constexpr FieldKind kToolFields[] = {
    {"name", Kind::text},
    {"description", Kind::text},
    {"url", Kind::text},
    {"method", Kind::text},
    {"use_codex_response", Kind::boolean},
    {"enabled", Kind::boolean},
    {"args_required", Kind::text_list},
    {"headers_template_json", Kind::text},
    {"request_body_template", Kind::text},
    {"parameters_schema_json", Kind::text},
    {"response_schema_json", Kind::text},
    {"codex_prompt", Kind::text},
    {"postprocess_python", Kind::text},
    {"return_result_directly", Kind::boolean},
    {"response_mapper_json", Kind::text},
    {"pagination_json", Kind::text},
    {"static_reply_template", Kind::text},
};

// Linear search by exact name; nullptr for an undeclared member.
template <std::size_t N>
const FieldKind* find_field(const FieldKind (&fields)[N], std::string_view name) {
  for (const FieldKind& field : fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

// The member read by its declared kind; null when sent as null or invalid
// (the invalid case is collected by `fields`).
Json read_member(BodyFields& fields, const FieldKind& field) {
  switch (field.kind) {
    case Kind::text:
      if (auto value = fields.nullable_text(field.name)) return *value;
      break;
    case Kind::boolean:
      if (auto value = fields.nullable_boolean(field.name)) return *value;
      break;
    case Kind::integer:
      if (auto value = fields.nullable_integer(field.name)) return *value;
      break;
    case Kind::number:
      if (auto value = fields.nullable_number(field.name)) return *value;
      break;
    case Kind::text_list:
      if (auto value = fields.nullable_text_list(field.name)) return Json(*value);
      break;
  }
  return nullptr;
}

// The members of the body that the shape declares, read by kind, in body order.
template <std::size_t N>
std::vector<std::pair<std::string, Json>> declared_members(const Json& body, const FieldKind (&shape)[N]) {
  BodyFields fields(body);
  std::vector<std::pair<std::string, Json>> members;
  // Walks the body rather than the shape, so only members actually sent end up in the patch, in
  // the order the Json object iterates them.
  for (auto it = body.begin(); it != body.end(); ++it) {
    if (const FieldKind* field = find_field(shape, it.key())) members.emplace_back(it.key(), read_member(fields, *field));
  }
  // Checked after every member is read so one 422 names all bad members at once.
  fields.check();
  return members;
}

// For example trimmed_or(" x ", "y") gives "x" and trimmed_or("  ", "alloy") gives "alloy".
std::string trimmed_or(std::string_view value, std::string_view fallback) {
  std::string trimmed = utf8_trim(value);
  return trimmed.empty() ? std::string(fallback) : trimmed;
}

// Anything other than an array, such as a null sent on update, is stored as "[]".
std::string text_list_json(const Json& list) { return dump_json(list.is_array() ? list : Json::array()); }

// Switched-off tool names: blank ones dropped, the others kept as sent, each once, sorted.
std::string disabled_tools_json(const Json& list) {
  std::set<std::string> names;
  if (list.is_array()) {
    // Elements are strings here because the list was read as a text list. Blank names are dropped,
    // kept names are not trimmed: ["b", " ", "a", "b"] becomes ["a","b"], and " a" stays " a".
    for (const Json& name : list) {
      if (!utf8_trim(name.get<std::string>()).empty()) names.insert(name.get<std::string>());
    }
  }
  return dump_json(Json(std::vector<std::string>(names.begin(), names.end())));
}

Json normalised_bot_value(const std::string& name, const Json& value, const std::string& stored_agent_auth,
                          const CryptoBox* box) {
  const std::string text = value.is_string() ? value.get<std::string>() : std::string();
  if (name == "llm_provider") {
    // The provider is trimmed and lower-cased, and must come back unchanged from
    // `normalize_llm_provider`: " OpenAI " becomes "openai", a null or blank value becomes the
    // OpenAI provider, and a name that normalises to something else is a 400.
    const std::string provider = ascii_lower(utf8_trim(text));
    if (provider.empty()) return std::string(llm::kProviderOpenAI);
    if (llm::normalize_llm_provider(provider) != provider) throw HttpError(400, "Unsupported LLM provider.");
    return provider;
  }
  if (name == "openai_tts_model" || name == "openai_tts_voice" || name == "web_search_model" ||
      name == "codex_model" || name == "summary_model" || name == "openai_asr_model") {
    // A null for one of these model or voice members is stored as "".
    return utf8_trim(text);
  }
  // A null speed becomes 1.0; any sent number, 0 included, is passed on unchanged.
  if (name == "openai_tts_speed") return value.is_null() ? Json(1.0) : value;
  if (name == "history_window_turns") {
    // A null window becomes 16, and any sent value is raised to at least 1, so 0 and -5 both store
    // 1.
    if (value.is_null()) return 16;
    return std::max<std::int64_t>(value.get<std::int64_t>(), 1);
  }
  // Masked hints in the sent document are swapped back for the stored secrets before sealing; a
  // null document falls through and is stored as null.
  if (name == "data_agent_auth_json" && value.is_string()) {
    return seal_agent_auth(restore_masked_agent_auth(text, stored_agent_auth), box);
  }
  return value;
}

}  // namespace

BotDefaults read_bot_defaults(UnitOfWork& work) {
  // Both settings are read inside the caller's unit of work; an unset setting becomes "".
  return BotDefaults{ascii_lower(utf8_trim(get_app_setting(work, "default_llm_provider").value_or(""))),
                     utf8_trim(get_app_setting(work, "default_llm_model").value_or(""))};
}

Bot bot_from_create_request(const Json& body, const BotDefaults& defaults, const CryptoBox* box) {
  BodyFields fields(body);
  Bot bot;
  // Name and system prompt are required; missing ones are recorded as problems and reported by
  // `check()`.
  bot.name = fields.required_text("name");
  bot.system_prompt = fields.required_text("system_prompt");
  std::string provider = fields.text("llm_provider", "openai");
  const std::string requested_model = fields.text("openai_model", "o4-mini");
  const std::string asr_model = fields.text("openai_asr_model", "gpt-4o-mini-transcribe");
  const auto web_search_model = fields.nullable_text("web_search_model");
  const auto codex_model = fields.nullable_text("codex_model");
  const auto summary_model = fields.nullable_text("summary_model");
  const auto history_window_turns = fields.nullable_integer("history_window_turns");
  bot.enable_data_agent = fields.boolean("enable_data_agent", false);
  bot.data_agent_api_spec_text = fields.text("data_agent_api_spec_text");
  const std::string agent_auth = fields.text("data_agent_auth_json", "{}");
  bot.data_agent_system_prompt = fields.text("data_agent_system_prompt");
  bot.data_agent_return_result_directly = fields.boolean("data_agent_return_result_directly", false);
  bot.data_agent_prewarm_on_start = fields.boolean("data_agent_prewarm_on_start", false);
  bot.data_agent_prewarm_prompt = fields.text("data_agent_prewarm_prompt");
  bot.enable_host_actions = fields.boolean("enable_host_actions", false);
  bot.enable_host_shell = fields.boolean("enable_host_shell", false);
  bot.require_host_action_approval = fields.boolean("require_host_action_approval", false);
  bot.language = fields.text("language", "en");
  const std::string tts_model = fields.text("openai_tts_model", "gpt-4o-mini-tts");
  const std::string tts_voice = fields.text("openai_tts_voice", "alloy");
  const double tts_speed = fields.number("openai_tts_speed", 1.0);
  const std::string start_mode = fields.text("start_message_mode", "llm");
  bot.start_message_text = fields.text("start_message_text");
  // Type problems stop the request here, before any default or normalisation is applied.
  fields.check();

  // The installation defaults apply only when the member is sent as an empty string: an absent
  // `llm_provider` or `openai_model` already took the text fallback "openai" or "o4-mini".
  if (provider.empty()) provider = defaults.llm_provider;
  bot.llm_provider = llm::normalize_llm_provider(provider);
  // For example an `openai_model` of "" with an unset default model ends as "o4-mini"; with a
  // default of " gpt-x " it ends as "gpt-x".
  bot.openai_model = trimmed_or(requested_model.empty() ? defaults.model : requested_model, "o4-mini");
  bot.openai_asr_model = trimmed_or(asr_model, "gpt-4o-mini-transcribe");
  // An absent or null web search model follows the chat model chosen on the line above.
  bot.web_search_model = trimmed_or(web_search_model.value_or(bot.openai_model), "o4-mini");
  bot.codex_model = trimmed_or(codex_model.value_or("gpt-5.1-codex-mini"), "gpt-5.1-codex-mini");
  // An absent, null or blank summary model also falls back to the chat model.
  bot.summary_model = trimmed_or(trimmed_or(summary_model.value_or(bot.openai_model), bot.openai_model), "gpt-5-nano");
  // An absent, null or zero window stores 16.
  bot.history_window_turns = history_window_turns.value_or(0) == 0 ? 16 : *history_window_turns;
  bot.openai_tts_model = trimmed_or(tts_model, "gpt-4o-mini-tts");
  bot.openai_tts_voice = trimmed_or(tts_voice, "alloy");
  bot.start_message_mode = trimmed_or(start_mode, "llm");
  // A speed of 0 (also the result of an absent member) stores 1.0.
  bot.openai_tts_speed = tts_speed == 0.0 ? 1.0 : tts_speed;
  // An empty document is sealed as "{}".
  bot.data_agent_auth_json = seal_agent_auth(agent_auth.empty() ? "{}" : agent_auth, box);
  return bot;
}

Json bot_patch_from_update_request(const Json& body, const std::string& stored_agent_auth, const CryptoBox* box) {
  Json patch = Json::object();
  for (auto& [name, value] : declared_members(body, kBotFields)) {
    if (name == "disabled_tools") {
      // The list goes to the `disabled_tools_json` column, not a column named after the member.
      patch["disabled_tools_json"] = disabled_tools_json(value);
    } else {
      patch[name] = normalised_bot_value(name, value, stored_agent_auth, box);
    }
  }
  return patch;
}

IntegrationTool tool_from_create_request(const Json& body, const std::string& bot_id) {
  BodyFields fields(body);
  IntegrationTool tool;
  tool.bot_id = bot_id;
  tool.name = fields.required_text("name");
  tool.description = fields.text("description");
  tool.url = fields.required_text("url");
  tool.method = fields.text("method", "GET");
  tool.use_codex_response = fields.boolean("use_codex_response", false);
  tool.enabled = fields.boolean("enabled", true);
  // The required argument names are stored as the JSON text of the list.
  tool.args_required_json = text_list_json(Json(fields.text_list("args_required")));
  tool.headers_template_json = fields.text("headers_template_json", "{}");
  tool.request_body_template = fields.text("request_body_template", "{}");
  tool.parameters_schema_json = fields.text("parameters_schema_json");
  tool.response_schema_json = fields.text("response_schema_json");
  tool.codex_prompt = fields.text("codex_prompt");
  tool.postprocess_python = fields.text("postprocess_python");
  tool.return_result_directly = fields.boolean("return_result_directly", false);
  tool.response_mapper_json = fields.text("response_mapper_json", "{}");
  tool.pagination_json = fields.text("pagination_json");
  tool.static_reply_template = fields.text("static_reply_template");
  fields.check();
  return tool;
}

Json tool_patch_from_update_request(const Json& body) {
  Json patch = Json::object();
  for (auto& [name, value] : declared_members(body, kToolFields)) {
    if (name == "args_required") {
      // The list is stored under the `args_required_json` column, and a null list as "[]".
      patch["args_required_json"] = text_list_json(value);
    } else if (name == "headers_template_json" && value.is_null()) {
      // A null header template is stored as "{}"; other members sent as null are patched to null.
      patch[name] = "{}";
    } else {
      patch[name] = std::move(value);
    }
  }
  return patch;
}

}  // namespace ombrix::web
