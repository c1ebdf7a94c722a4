/*
 * Gives each record its SQL table name, key column and ordered list of columns. Each list sets the
 * single column order that record_sql.cpp uses everywhere: the SELECT column list, the position
 * each value is read back from, the INSERT values and the UPDATE SET clause. Column names come
 * from member names through the stringizing macros, with HostAction's stdout/stderr as the only
 * explicit exceptions. Each list is a function-local static built on first call, so the reference
 * returned stays valid for the life of the program.
 */
#include "store/records.hpp"

namespace ombrix {

// F(Bot, name) expands to FieldDef<Bot>{"name", &Bot::name}, so the member name must equal the
// column name. The type of the member pointer selects the FieldDef::Member alternative. BLOB also
// sets `blob`, so the value is read with column_blob and bound as bytes rather than text.
#define F(Record, name) FieldDef<Record>{#name, &Record::name}
#define BLOB(Record, name) FieldDef<Record>{#name, &Record::name, true}

// The table and key names are pasted verbatim into the SQL built in record_sql.cpp, so they must
// match the schema exactly.
const std::string_view RecordTable<ApiKey>::table = "apikey";
const std::string_view RecordTable<ApiKey>::key = "id";
// secret_ciphertext is the only blob column here. ApiKey has no updated_at member, so
// insert_timestamped and patch_timestamped, which assign one, do not compile for it.
const std::vector<FieldDef<ApiKey>>& RecordTable<ApiKey>::fields() {
  static const std::vector<FieldDef<ApiKey>> list = {
      F(ApiKey, id), F(ApiKey, provider), F(ApiKey, name), F(ApiKey, hint), BLOB(ApiKey, secret_ciphertext),
      F(ApiKey, created_at)};
  return list;
}

const std::string_view RecordTable<Bot>::table = "bot";
const std::string_view RecordTable<Bot>::key = "id";
const std::vector<FieldDef<Bot>>& RecordTable<Bot>::fields() {
  // A member left out of this list is never written by insert or update and keeps its default on
  // read. New Bot members must therefore be added here in the table's column order.
  static const std::vector<FieldDef<Bot>> list = {
      F(Bot, id),
      F(Bot, name),
      F(Bot, llm_provider),
      F(Bot, openai_model),
      F(Bot, web_search_model),
      F(Bot, codex_model),
      F(Bot, summary_model),
      F(Bot, history_window_turns),
      F(Bot, enable_data_agent),
      F(Bot, data_agent_api_spec_text),
      F(Bot, data_agent_auth_json),
      F(Bot, data_agent_system_prompt),
      F(Bot, data_agent_return_result_directly),
      F(Bot, data_agent_prewarm_on_start),
      F(Bot, data_agent_prewarm_prompt),
      F(Bot, enable_host_actions),
      F(Bot, enable_host_shell),
      F(Bot, require_host_action_approval),
      F(Bot, disabled_tools_json),
      F(Bot, system_prompt),
      F(Bot, language),
      F(Bot, openai_asr_model),
      F(Bot, openai_tts_model),
      F(Bot, openai_tts_voice),
      F(Bot, openai_tts_speed),
      F(Bot, start_message_mode),
      F(Bot, start_message_text),
      F(Bot, created_at),
      F(Bot, updated_at)};
  return list;
}

const std::string_view RecordTable<Conversation>::table = "conversation";
const std::string_view RecordTable<Conversation>::key = "id";
const std::vector<FieldDef<Conversation>>& RecordTable<Conversation>::fields() {
  // The optional members (external_id, client_key_id, the last_* timings, last_message_at) read
  // SQL NULL as nullopt and write nullopt as NULL.
  static const std::vector<FieldDef<Conversation>> list = {
      F(Conversation, id),
      F(Conversation, bot_id),
      F(Conversation, test_flag),
      F(Conversation, is_group),
      F(Conversation, group_title),
      F(Conversation, group_bots_json),
      F(Conversation, external_id),
      F(Conversation, client_key_id),
      F(Conversation, metadata_json),
      F(Conversation, llm_input_tokens_est),
      F(Conversation, llm_output_tokens_est),
      F(Conversation, cost_usd_est),
      F(Conversation, last_asr_ms),
      F(Conversation, last_llm_ttfb_ms),
      F(Conversation, last_llm_total_ms),
      F(Conversation, last_tts_first_audio_ms),
      F(Conversation, last_total_ms),
      F(Conversation, last_message_at),
      F(Conversation, last_message_preview),
      F(Conversation, created_at),
      F(Conversation, updated_at)};
  return list;
}

const std::string_view RecordTable<ConversationReadState>::table = "conversationreadstate";
const std::string_view RecordTable<ConversationReadState>::key = "id";
const std::vector<FieldDef<ConversationReadState>>& RecordTable<ConversationReadState>::fields() {
  // It has an updated_at column but no created_at, so insert_timestamped, which sets created_at,
  // does not compile for this record.
  static const std::vector<FieldDef<ConversationReadState>> list = {
      F(ConversationReadState, id), F(ConversationReadState, conversation_id), F(ConversationReadState, viewer_id),
      F(ConversationReadState, last_read_at), F(ConversationReadState, updated_at)};
  return list;
}

const std::string_view RecordTable<ConversationMessage>::table = "conversationmessage";
const std::string_view RecordTable<ConversationMessage>::key = "id";
const std::vector<FieldDef<ConversationMessage>>& RecordTable<ConversationMessage>::fields() {
  // The metric members from input_tokens_est through total_ms are inherited from MessageMetrics
  // but are listed like the record's own. All of them are optional, so absent metrics are stored
  // as NULL. There is no updated_at column.
  static const std::vector<FieldDef<ConversationMessage>> list = {
      F(ConversationMessage, id),
      F(ConversationMessage, conversation_id),
      F(ConversationMessage, role),
      F(ConversationMessage, content),
      F(ConversationMessage, sender_bot_id),
      F(ConversationMessage, sender_name),
      F(ConversationMessage, input_tokens_est),
      F(ConversationMessage, output_tokens_est),
      F(ConversationMessage, cost_usd_est),
      F(ConversationMessage, asr_ms),
      F(ConversationMessage, llm_ttfb_ms),
      F(ConversationMessage, llm_total_ms),
      F(ConversationMessage, tts_first_audio_ms),
      F(ConversationMessage, total_ms),
      F(ConversationMessage, citations_json),
      F(ConversationMessage, created_at)};
  return list;
}

const std::string_view RecordTable<HostAction>::table = "hostaction";
const std::string_view RecordTable<HostAction>::key = "id";
const std::vector<FieldDef<HostAction>>& RecordTable<HostAction>::fields() {
  // stdout and stderr are spelled out because F would stringize the member names stdout_text and
  // stderr_text, which do not match the columns. executed_at is an optional time and reads as
  // nullopt while NULL.
  static const std::vector<FieldDef<HostAction>> list = {
      F(HostAction, id),
      F(HostAction, conversation_id),
      F(HostAction, requested_by_bot_id),
      F(HostAction, requested_by_name),
      F(HostAction, action_type),
      F(HostAction, payload_json),
      F(HostAction, status),
      FieldDef<HostAction>{"stdout", &HostAction::stdout_text},
      FieldDef<HostAction>{"stderr", &HostAction::stderr_text},
      F(HostAction, exit_code),
      F(HostAction, error),
      F(HostAction, created_at),
      F(HostAction, updated_at),
      F(HostAction, executed_at)};
  return list;
}

const std::string_view RecordTable<IntegrationTool>::table = "integrationtool";
const std::string_view RecordTable<IntegrationTool>::key = "id";
const std::vector<FieldDef<IntegrationTool>>& RecordTable<IntegrationTool>::fields() {
  // Only plain text, bool and time columns, with no blobs or nullable members. pagination_json and
  // response_schema_json default to empty strings rather than JSON text.
  static const std::vector<FieldDef<IntegrationTool>> list = {
      F(IntegrationTool, id),
      F(IntegrationTool, bot_id),
      F(IntegrationTool, name),
      F(IntegrationTool, description),
      F(IntegrationTool, url),
      F(IntegrationTool, method),
      F(IntegrationTool, args_required_json),
      F(IntegrationTool, headers_template_json),
      F(IntegrationTool, request_body_template),
      F(IntegrationTool, parameters_schema_json),
      F(IntegrationTool, response_schema_json),
      F(IntegrationTool, codex_prompt),
      F(IntegrationTool, postprocess_python),
      F(IntegrationTool, return_result_directly),
      F(IntegrationTool, response_mapper_json),
      F(IntegrationTool, static_reply_template),
      F(IntegrationTool, use_codex_response),
      F(IntegrationTool, enabled),
      F(IntegrationTool, pagination_json),
      F(IntegrationTool, created_at),
      F(IntegrationTool, updated_at)};
  return list;
}

const std::string_view RecordTable<AppSetting>::table = "appsetting";
// The key column is "key" and there is no id. update_record therefore matches on "key",
// apply_patch refuses to change it, and insert_timestamped does not compile for this record.
const std::string_view RecordTable<AppSetting>::key = "key";
const std::vector<FieldDef<AppSetting>>& RecordTable<AppSetting>::fields() {
  static const std::vector<FieldDef<AppSetting>> list = {F(AppSetting, key), F(AppSetting, value),
                                                         F(AppSetting, updated_at)};
  return list;
}

const std::string_view RecordTable<ClientKey>::table = "clientkey";
const std::string_view RecordTable<ClientKey>::key = "id";
const std::vector<FieldDef<ClientKey>>& RecordTable<ClientKey>::fields() {
  // secret_hash is stored as text, unlike the blob ciphertexts of ApiKey and GitToken. There is no
  // updated_at column.
  static const std::vector<FieldDef<ClientKey>> list = {
      F(ClientKey, id),          F(ClientKey, name),
      F(ClientKey, hint),        F(ClientKey, secret_hash),
      F(ClientKey, allowed_origins), F(ClientKey, allowed_bot_ids_json),
      F(ClientKey, created_at)};
  return list;
}

const std::string_view RecordTable<GitToken>::table = "gittoken";
const std::string_view RecordTable<GitToken>::key = "id";
const std::vector<FieldDef<GitToken>>& RecordTable<GitToken>::fields() {
  // token_ciphertext is bound and read as bytes through BLOB.
  static const std::vector<FieldDef<GitToken>> list = {
      F(GitToken, id), F(GitToken, provider), F(GitToken, hint), BLOB(GitToken, token_ciphertext),
      F(GitToken, created_at), F(GitToken, updated_at)};
  return list;
}

#undef F
#undef BLOB

}  // namespace ombrix
