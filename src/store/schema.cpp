/*
 * Describes every database table as static data and turns each one into SQL text run on a
 * SQLiteCpp connection. Each column has a storage type and flag bits for primary key, nullable and
 * indexed, and may name a table its value refers to. The table list is built once and shared, and
 * create_all walks it in order, creating only tables that sqlite_master does not already hold.
 * Because that order is also the creation order, a table must appear after any table its foreign
 * keys name.
 */
#include "store/schema.hpp"

#include <SQLiteCpp/Statement.h>

namespace ombrix {

namespace {

using T = ColumnType;
// Shorthands that combine ColumnFlags bits. PK_IX is 1|4 = 5, so a key column also gets its own
// ix_ index. NUL_IX is 2|4 = 6, a nullable indexed column; a column with no flags is NOT NULL and
// unindexed.
constexpr unsigned PK_IX = kPrimaryKey | kIndexed;
constexpr unsigned IX = kIndexed;
constexpr unsigned NUL = kNullable;
constexpr unsigned NUL_IX = kNullable | kIndexed;

// Each column entry is {name, type, flags, referenced table}, and omitted trailing fields take the
// ColumnSpec defaults. A foreign key needs its parent listed earlier: bot and conversation come
// before conversation, conversationreadstate, conversationmessage, hostaction and integrationtool,
// which refer to them. appsetting is keyed by text and is the only key column here without an
// index.
std::vector<TableSpec> build_tables() {
  return {
      {"apikey",
       {{"id", T::Uuid, PK_IX},
        {"provider", T::Text, IX},
        {"name", T::Text, IX},
        {"hint", T::Text},
        {"secret_ciphertext", T::Blob},
        {"created_at", T::DateTime}}},
      {"bot",
       {{"id", T::Uuid, PK_IX},
        {"name", T::Text, IX},
        {"llm_provider", T::Text},
        {"openai_model", T::Text},
        {"web_search_model", T::Text},
        {"codex_model", T::Text},
        {"summary_model", T::Text},
        {"history_window_turns", T::Integer},
        {"enable_data_agent", T::Boolean},
        {"data_agent_api_spec_text", T::Text},
        {"data_agent_auth_json", T::Text},
        {"data_agent_system_prompt", T::Text},
        {"data_agent_return_result_directly", T::Boolean},
        {"data_agent_prewarm_on_start", T::Boolean},
        {"data_agent_prewarm_prompt", T::Text},
        {"enable_host_actions", T::Boolean},
        {"enable_host_shell", T::Boolean},
        {"require_host_action_approval", T::Boolean},
        {"disabled_tools_json", T::Text},
        {"system_prompt", T::Text},
        {"language", T::Text},
        {"openai_asr_model", T::Text},
        {"openai_tts_model", T::Text},
        {"openai_tts_voice", T::Text},
        {"openai_tts_speed", T::Float},
        {"start_message_mode", T::Text},
        {"start_message_text", T::Text},
        {"created_at", T::DateTime},
        {"updated_at", T::DateTime}}},
      {"conversation",
       {{"id", T::Uuid, PK_IX},
        {"bot_id", T::Uuid, IX, "bot"},
        {"test_flag", T::Boolean, IX},
        {"is_group", T::Boolean, IX},
        {"group_title", T::Text},
        {"group_bots_json", T::Text},
        {"external_id", T::Text, NUL_IX},
        {"client_key_id", T::Uuid, NUL_IX},
        {"metadata_json", T::Text},
        {"llm_input_tokens_est", T::Integer},
        {"llm_output_tokens_est", T::Integer},
        {"cost_usd_est", T::Float},
        {"last_asr_ms", T::Integer, NUL},
        {"last_llm_ttfb_ms", T::Integer, NUL},
        {"last_llm_total_ms", T::Integer, NUL},
        {"last_tts_first_audio_ms", T::Integer, NUL},
        {"last_total_ms", T::Integer, NUL},
        {"last_message_at", T::DateTime, NUL_IX},
        {"last_message_preview", T::Text},
        {"created_at", T::DateTime, IX},
        {"updated_at", T::DateTime, IX}}},
      {"conversationreadstate",
       {{"id", T::Uuid, PK_IX},
        {"conversation_id", T::Uuid, IX, "conversation"},
        {"viewer_id", T::Text, IX},
        {"last_read_at", T::DateTime, IX},
        {"updated_at", T::DateTime, IX}},
       {"CONSTRAINT uq_conversation_read_state UNIQUE (conversation_id, viewer_id)"}},
      {"conversationmessage",
       {{"id", T::Uuid, PK_IX},
        {"conversation_id", T::Uuid, IX, "conversation"},
        {"role", T::Text, IX},
        {"content", T::Text},
        {"sender_bot_id", T::Uuid, NUL_IX},
        {"sender_name", T::Text, NUL},
        {"input_tokens_est", T::Integer, NUL},
        {"output_tokens_est", T::Integer, NUL},
        {"cost_usd_est", T::Float, NUL},
        {"asr_ms", T::Integer, NUL},
        {"llm_ttfb_ms", T::Integer, NUL},
        {"llm_total_ms", T::Integer, NUL},
        {"tts_first_audio_ms", T::Integer, NUL},
        {"total_ms", T::Integer, NUL},
        {"citations_json", T::Text},
        {"created_at", T::DateTime, IX}}},
      {"hostaction",
       {{"id", T::Uuid, PK_IX},
        {"conversation_id", T::Uuid, IX, "conversation"},
        {"requested_by_bot_id", T::Uuid, NUL_IX},
        {"requested_by_name", T::Text, NUL},
        {"action_type", T::Text},
        {"payload_json", T::Text},
        {"status", T::Text},
        {"stdout", T::Text},
        {"stderr", T::Text},
        {"exit_code", T::Integer, NUL},
        {"error", T::Text},
        {"created_at", T::DateTime, IX},
        {"updated_at", T::DateTime, IX},
        {"executed_at", T::DateTime, NUL_IX}}},
      {"integrationtool",
       {{"id", T::Uuid, PK_IX},
        {"bot_id", T::Uuid, IX, "bot"},
        {"name", T::Text, IX},
        {"description", T::Text},
        {"url", T::Text},
        {"method", T::Text},
        {"args_required_json", T::Text},
        {"headers_template_json", T::Text},
        {"request_body_template", T::Text},
        {"parameters_schema_json", T::Text},
        {"response_schema_json", T::Text},
        {"codex_prompt", T::Text},
        {"postprocess_python", T::Text},
        {"return_result_directly", T::Boolean},
        {"response_mapper_json", T::Text},
        {"static_reply_template", T::Text},
        {"use_codex_response", T::Boolean},
        {"enabled", T::Boolean},
        {"pagination_json", T::Text},
        {"created_at", T::DateTime, IX},
        {"updated_at", T::DateTime, IX}}},
      {"appsetting",
       {{"key", T::Text, kPrimaryKey},
        {"value", T::Text},
        {"updated_at", T::DateTime, IX}}},
      {"clientkey",
       {{"id", T::Uuid, PK_IX},
        {"name", T::Text, IX},
        {"hint", T::Text},
        {"secret_hash", T::Text},
        {"allowed_origins", T::Text},
        {"allowed_bot_ids_json", T::Text},
        {"created_at", T::DateTime, IX}}},
      {"gittoken",
       {{"id", T::Uuid, PK_IX},
        {"provider", T::Text, IX},
        {"hint", T::Text},
        {"token_ciphertext", T::Blob},
        {"created_at", T::DateTime, IX},
        {"updated_at", T::DateTime, IX}}},
  };
}

// executeStep returns true as soon as the query yields a row and false when no schema object has
// this name. The name is bound as a parameter, not spliced into the SQL text.
bool table_exists(SQLite::Database& db, std::string_view name) {
  // Any schema object of that name (a view too) blocks CREATE TABLE, so
  // leave it to the upgrade step to report.
  SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE name = ?");
  query.bind(1, std::string(name));
  return query.executeStep();
}

}  // namespace

std::string_view sql_type_name(ColumnType type) {
  switch (type) {
    case ColumnType::Uuid: return "CHAR(32)";
    case ColumnType::Text: return "VARCHAR";
    case ColumnType::Integer: return "INTEGER";
    case ColumnType::Float: return "FLOAT";
    case ColumnType::Boolean: return "BOOLEAN";
    case ColumnType::DateTime: return "DATETIME";
    case ColumnType::Blob: return "BLOB";
  }
  // Reached only by a ColumnType value outside the listed enumerators. The switch has no default,
  // so the compiler can still warn when a new enumerator is left unhandled.
  return "BLOB";
}

// The function-local static is built once, and that initialisation is thread-safe in C++11. Its
// string_views point at string literals, so the vector, and every TableSpec pointer handed out by
// find_table_spec, stays valid for the life of the program.
const std::vector<TableSpec>& schema_tables() {
  static const std::vector<TableSpec> tables = build_tables();
  return tables;
}

// Linear search over the ten specs, with exact, case-sensitive name matching.
const TableSpec* find_table_spec(std::string_view name) {
  for (const auto& table : schema_tables()) {
    if (table.name == name) return &table;
  }
  return nullptr;
}

// Lines come in a fixed order: columns first, then the PRIMARY KEY clause, then the extra
// constraints, then the foreign keys. For conversationreadstate that gives "id CHAR(32) NOT NULL",
// four more column lines, "PRIMARY KEY (id)", the named UNIQUE constraint, and "FOREIGN
// KEY(conversation_id) REFERENCES conversation (id)".
std::vector<std::string> create_table_statements(const TableSpec& table) {
  const std::string name(table.name);
  std::vector<std::string> lines;
  std::vector<std::string> keys;
  for (const auto& column : table.columns) {
    std::string line = std::string(column.name) + " " + std::string(sql_type_name(column.type));
    if (!(column.flags & kNullable)) line += " NOT NULL";
    lines.push_back(std::move(line));
    if (column.flags & kPrimaryKey) keys.push_back(std::string(column.name));
  }
  // Several kPrimaryKey columns form one composite key: keys {a, b} give "PRIMARY KEY (a, b)".
  // When no column is flagged, no key clause is written.
  if (!keys.empty()) {
    std::string primary = "PRIMARY KEY (";
    for (std::size_t i = 0; i < keys.size(); ++i) primary += (i ? ", " : "") + keys[i];
    lines.push_back(primary + ")");
  }
  for (const auto& constraint : table.constraints) lines.emplace_back(constraint);
  for (const auto& column : table.columns) {
    // A foreign key always targets the id column of the referenced table, so that table needs a
    // column named id.
    if (column.references_table.empty()) continue;
    lines.push_back("FOREIGN KEY(" + std::string(column.name) + ") REFERENCES " +
                    std::string(column.references_table) + " (id)");
  }

  std::string create = "CREATE TABLE IF NOT EXISTS " + name + " (\n";
  // Each line is tab-indented, and every line except the last ends in a comma, because SQLite
  // rejects a trailing comma before the closing parenthesis.
  for (std::size_t i = 0; i < lines.size(); ++i) create += "\t" + lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
  create += ")";

  // The CREATE TABLE comes first because each index needs its table to exist.
  std::vector<std::string> statements{std::move(create)};
  for (const auto& column : table.columns) {
    if (!(column.flags & kIndexed)) continue;
    const std::string col(column.name);
    // Index names follow ix_<table>_<column>, for example ix_conversation_bot_id. The id key
    // column is indexed too, giving ix_apikey_id.
    statements.push_back("CREATE INDEX IF NOT EXISTS ix_" + name + "_" + col + " ON " + name + " (" + col + ")");
  }
  return statements;
}

// A table found in sqlite_master is skipped along with all its indexes, since indexes are only
// created together with a new table. If db.exec throws, the exception leaves the loop; tables
// created before it remain unless an enclosing transaction is rolled back.
std::vector<std::string> create_all(SQLite::Database& db) {
  std::vector<std::string> created;
  for (const auto& table : schema_tables()) {
    if (table_exists(db, table.name)) continue;
    for (const auto& statement : create_table_statements(table)) db.exec(statement);
    created.emplace_back(table.name);
  }
  return created;
}

}  // namespace ombrix
