#pragma once
// The ten records of the database as plain structs. Member defaults are the
// values a newly created record gets; ids are 32 lower-case hex digits and
// times are UTC. Each record also describes its columns (RecordTable below),
// which is all the store needs to read, insert and update rows of it.
#include "common/time.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ombrix {

struct ApiKey {
  std::string id;
  std::string provider;
  std::string name;
  std::string hint;
  std::string secret_ciphertext;  // Fernet token, stored as a BLOB
  UtcTime created_at{};
};

struct Bot {
  std::string id;
  std::string name;
  std::string llm_provider = "openai";
  std::string openai_model = "o4-mini";
  std::string web_search_model = "gpt-4o-mini";
  std::string codex_model = "gpt-5.1-codex-mini";
  std::string summary_model = "gpt-5-nano";
  std::int64_t history_window_turns = 16;
  bool enable_data_agent = false;
  std::string data_agent_api_spec_text;
  std::string data_agent_auth_json = "{}";
  std::string data_agent_system_prompt;
  bool data_agent_return_result_directly = false;
  bool data_agent_prewarm_on_start = false;
  std::string data_agent_prewarm_prompt;
  bool enable_host_actions = false;
  bool enable_host_shell = false;
  bool require_host_action_approval = false;
  std::string disabled_tools_json = "[]";
  std::string system_prompt = "You are a fast, helpful voice assistant. Keep answers concise unless asked.";
  std::string language = "en";
  std::string openai_asr_model = "gpt-4o-mini-transcribe";
  std::string openai_tts_model = "gpt-4o-mini-tts";
  std::string openai_tts_voice = "alloy";
  double openai_tts_speed = 1.0;
  std::string start_message_mode = "llm";
  std::string start_message_text;
  UtcTime created_at{};
  UtcTime updated_at{};
};

struct Conversation {
  std::string id;
  std::string bot_id;
  bool test_flag = true;
  bool is_group = false;
  std::string group_title;
  std::string group_bots_json = "[]";
  std::optional<std::string> external_id;
  std::optional<std::string> client_key_id;
  std::string metadata_json = "{}";
  std::int64_t llm_input_tokens_est = 0;
  std::int64_t llm_output_tokens_est = 0;
  double cost_usd_est = 0.0;
  std::optional<std::int64_t> last_asr_ms;
  std::optional<std::int64_t> last_llm_ttfb_ms;
  std::optional<std::int64_t> last_llm_total_ms;
  std::optional<std::int64_t> last_tts_first_audio_ms;
  std::optional<std::int64_t> last_total_ms;
  std::optional<UtcTime> last_message_at;
  std::string last_message_preview;
  UtcTime created_at{};
  UtcTime updated_at{};
};

struct ConversationReadState {
  std::string id;
  std::string conversation_id;
  std::string viewer_id;
  UtcTime last_read_at{};
  UtcTime updated_at{};
};

// Per-message estimates and timings; absent ones are stored as null.
struct MessageMetrics {
  std::optional<std::int64_t> input_tokens_est;
  std::optional<std::int64_t> output_tokens_est;
  std::optional<double> cost_usd_est;
  std::optional<std::int64_t> asr_ms;
  std::optional<std::int64_t> llm_ttfb_ms;
  std::optional<std::int64_t> llm_total_ms;
  std::optional<std::int64_t> tts_first_audio_ms;
  std::optional<std::int64_t> total_ms;
};

struct ConversationMessage : MessageMetrics {
  std::string id;
  std::string conversation_id;
  std::string role;
  std::string content;
  std::optional<std::string> sender_bot_id;
  std::optional<std::string> sender_name;
  std::string citations_json = "[]";
  UtcTime created_at{};
};

struct HostAction {
  std::string id;
  std::string conversation_id;
  std::optional<std::string> requested_by_bot_id;
  std::optional<std::string> requested_by_name;
  std::string action_type;
  std::string payload_json = "{}";
  std::string status = "pending";
  std::string stdout_text;  // column `stdout` (the name is taken by a macro)
  std::string stderr_text;  // column `stderr`
  std::optional<std::int64_t> exit_code;
  std::string error;
  UtcTime created_at{};
  UtcTime updated_at{};
  std::optional<UtcTime> executed_at;
};

struct IntegrationTool {
  std::string id;
  std::string bot_id;
  std::string name;
  std::string description;
  std::string url;
  std::string method = "GET";
  std::string args_required_json = "[]";
  std::string headers_template_json = "{}";
  std::string request_body_template = "{}";
  std::string parameters_schema_json = R"({"type":"object","properties":{},"additionalProperties":true})";
  std::string response_schema_json;
  std::string codex_prompt;
  std::string postprocess_python;
  bool return_result_directly = false;
  std::string response_mapper_json = "{}";
  std::string static_reply_template;
  bool use_codex_response = false;
  bool enabled = true;
  std::string pagination_json;
  UtcTime created_at{};
  UtcTime updated_at{};
};

struct AppSetting {
  std::string key;
  std::string value;
  UtcTime updated_at{};
};

struct ClientKey {
  std::string id;
  std::string name;
  std::string hint;
  std::string secret_hash;  // SHA-256 of the key, 64 lower-case hex digits
  std::string allowed_origins;
  std::string allowed_bot_ids_json = "[]";
  UtcTime created_at{};
};

struct GitToken {
  std::string id;
  std::string provider;
  std::string hint;
  std::string token_ciphertext;  // Fernet token, stored as a BLOB
  UtcTime created_at{};
  UtcTime updated_at{};
};

// --- Column descriptions -----------------------------------------------------

// One column of a record: its name and the member holding it. `blob` marks a
// std::string member stored as bytes rather than text.
template <class R>
struct FieldDef {
  using Member =
      std::variant<std::string R::*, std::optional<std::string> R::*, std::int64_t R::*,
                   std::optional<std::int64_t> R::*, double R::*, std::optional<double> R::*, bool R::*,
                   UtcTime R::*, std::optional<UtcTime> R::*>;
  std::string_view column;
  Member member;
  bool blob = false;
};

// Specialised for each record: `table` (the SQL table name), `key` (its key
// column) and `fields()` (every column in table order, the key first).
template <class R>
struct RecordTable;

#define OMBRIX_RECORD_TABLE(Record)                            \
  template <>                                                  \
  struct RecordTable<Record> {                                 \
    static const std::string_view table;                       \
    static const std::string_view key;                         \
    static const std::vector<FieldDef<Record>>& fields();      \
  };

OMBRIX_RECORD_TABLE(ApiKey)
OMBRIX_RECORD_TABLE(Bot)
OMBRIX_RECORD_TABLE(Conversation)
OMBRIX_RECORD_TABLE(ConversationReadState)
OMBRIX_RECORD_TABLE(ConversationMessage)
OMBRIX_RECORD_TABLE(HostAction)
OMBRIX_RECORD_TABLE(IntegrationTool)
OMBRIX_RECORD_TABLE(AppSetting)
OMBRIX_RECORD_TABLE(ClientKey)
OMBRIX_RECORD_TABLE(GitToken)

#undef OMBRIX_RECORD_TABLE

}  // namespace ombrix
