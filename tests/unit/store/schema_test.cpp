// A fresh database must have exactly the documented tables, columns, keys and
// indexes. The expected shape below is written out by hand,
// not derived from the schema code, so a slip in either shows up as a diff.
#include "store/engine.hpp"
#include "store/init_db.hpp"
#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <set>

using namespace ombrix;

namespace {

// One entry per column, in table order: "<name> <declared type>" followed by
// "pk" (primary key), "null" (nullable), "ix" (own ix_<table>_<column> index),
// "->table" (foreign key to table.id).
const std::map<std::string, std::vector<std::string>> kExpectedTables = {
    {"apikey",
     {"id CHAR(32) pk ix", "provider VARCHAR ix", "name VARCHAR ix", "hint VARCHAR", "secret_ciphertext BLOB",
      "created_at DATETIME"}},
    {"bot",
     {"id CHAR(32) pk ix", "name VARCHAR ix", "llm_provider VARCHAR", "openai_model VARCHAR",
      "web_search_model VARCHAR", "codex_model VARCHAR", "summary_model VARCHAR", "history_window_turns INTEGER",
      "enable_data_agent BOOLEAN", "data_agent_api_spec_text VARCHAR", "data_agent_auth_json VARCHAR",
      "data_agent_system_prompt VARCHAR", "data_agent_return_result_directly BOOLEAN",
      "data_agent_prewarm_on_start BOOLEAN", "data_agent_prewarm_prompt VARCHAR", "enable_host_actions BOOLEAN",
      "enable_host_shell BOOLEAN", "require_host_action_approval BOOLEAN", "disabled_tools_json VARCHAR",
      "system_prompt VARCHAR", "language VARCHAR", "openai_asr_model VARCHAR", "openai_tts_model VARCHAR",
      "openai_tts_voice VARCHAR", "openai_tts_speed FLOAT", "start_message_mode VARCHAR",
      "start_message_text VARCHAR", "created_at DATETIME", "updated_at DATETIME"}},
    {"conversation",
     {"id CHAR(32) pk ix", "bot_id CHAR(32) ix ->bot", "test_flag BOOLEAN ix", "is_group BOOLEAN ix",
      "group_title VARCHAR", "group_bots_json VARCHAR", "external_id VARCHAR null ix",
      "client_key_id CHAR(32) null ix", "metadata_json VARCHAR", "llm_input_tokens_est INTEGER",
      "llm_output_tokens_est INTEGER", "cost_usd_est FLOAT", "last_asr_ms INTEGER null",
      "last_llm_ttfb_ms INTEGER null", "last_llm_total_ms INTEGER null", "last_tts_first_audio_ms INTEGER null",
      "last_total_ms INTEGER null", "last_message_at DATETIME null ix", "last_message_preview VARCHAR",
      "created_at DATETIME ix", "updated_at DATETIME ix"}},
    {"conversationreadstate",
     {"id CHAR(32) pk ix", "conversation_id CHAR(32) ix ->conversation", "viewer_id VARCHAR ix",
      "last_read_at DATETIME ix", "updated_at DATETIME ix"}},
    {"conversationmessage",
     {"id CHAR(32) pk ix", "conversation_id CHAR(32) ix ->conversation", "role VARCHAR ix", "content VARCHAR",
      "sender_bot_id CHAR(32) null ix", "sender_name VARCHAR null", "input_tokens_est INTEGER null",
      "output_tokens_est INTEGER null", "cost_usd_est FLOAT null", "asr_ms INTEGER null",
      "llm_ttfb_ms INTEGER null", "llm_total_ms INTEGER null", "tts_first_audio_ms INTEGER null",
      "total_ms INTEGER null", "citations_json VARCHAR", "created_at DATETIME ix"}},
    {"hostaction",
     {"id CHAR(32) pk ix", "conversation_id CHAR(32) ix ->conversation", "requested_by_bot_id CHAR(32) null ix",
      "requested_by_name VARCHAR null", "action_type VARCHAR", "payload_json VARCHAR", "status VARCHAR",
      "stdout VARCHAR", "stderr VARCHAR", "exit_code INTEGER null", "error VARCHAR", "created_at DATETIME ix",
      "updated_at DATETIME ix", "executed_at DATETIME null ix"}},
    {"integrationtool",
     {"id CHAR(32) pk ix", "bot_id CHAR(32) ix ->bot", "name VARCHAR ix", "description VARCHAR", "url VARCHAR",
      "method VARCHAR", "args_required_json VARCHAR", "headers_template_json VARCHAR",
      "request_body_template VARCHAR", "parameters_schema_json VARCHAR", "response_schema_json VARCHAR",
      "codex_prompt VARCHAR", "postprocess_python VARCHAR", "return_result_directly BOOLEAN",
      "response_mapper_json VARCHAR", "static_reply_template VARCHAR", "use_codex_response BOOLEAN",
      "enabled BOOLEAN", "pagination_json VARCHAR", "created_at DATETIME ix", "updated_at DATETIME ix"}},
    {"appsetting", {"key VARCHAR pk", "value VARCHAR", "updated_at DATETIME ix"}},
    {"clientkey",
     {"id CHAR(32) pk ix", "name VARCHAR ix", "hint VARCHAR", "secret_hash VARCHAR", "allowed_origins VARCHAR",
      "allowed_bot_ids_json VARCHAR", "created_at DATETIME ix"}},
    {"gittoken",
     {"id CHAR(32) pk ix", "provider VARCHAR ix", "hint VARCHAR", "token_ciphertext BLOB", "created_at DATETIME ix",
      "updated_at DATETIME ix"}},
};

struct ActualTable {
  std::vector<std::string> columns;       // same notation as kExpectedTables
  std::vector<std::string> stray_indexes;  // explicit indexes not of the ix_<table>_<column> form
  std::vector<std::string> defaults;       // columns that carry an SQL default
};

ActualTable read_table(SQLite::Database& db, const std::string& table) {
  ActualTable actual;
  std::set<std::string> indexed;
  SQLite::Statement indexes(db, "SELECT name, \"unique\", origin FROM pragma_index_list(?)");
  indexes.bind(1, table);
  while (indexes.executeStep()) {
    const std::string name = indexes.getColumn(0).getString();
    if (indexes.getColumn(2).getString() != "c") continue;  // automatic (primary key / unique constraint)
    SQLite::Statement info(db, "SELECT name FROM pragma_index_info(?)");
    info.bind(1, name);
    std::vector<std::string> cols;
    while (info.executeStep()) cols.push_back(info.getColumn(0).getString());
    if (indexes.getColumn(1).getInt() == 0 && cols.size() == 1 && name == "ix_" + table + "_" + cols[0]) {
      indexed.insert(cols[0]);
    } else {
      actual.stray_indexes.push_back(name);
    }
  }
  std::map<std::string, std::string> foreign;
  SQLite::Statement fks(db, "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?)");
  fks.bind(1, table);
  while (fks.executeStep()) {
    EXPECT_EQ(fks.getColumn(2).getString(), "id") << table;
    foreign[fks.getColumn(0).getString()] = fks.getColumn(1).getString();
  }
  SQLite::Statement columns(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
  columns.bind(1, table);
  while (columns.executeStep()) {
    const std::string name = columns.getColumn(0).getString();
    std::string line = name + " " + columns.getColumn(1).getString();
    if (columns.getColumn(4).getInt() != 0) line += " pk";
    if (columns.getColumn(2).getInt() == 0) line += " null";
    if (indexed.count(name)) line += " ix";
    if (foreign.count(name)) line += " ->" + foreign[name];
    actual.columns.push_back(line);
    if (!columns.getColumn(3).isNull()) actual.defaults.push_back(name);
  }
  return actual;
}

}  // namespace

using Schema = test::StoreTest;

TEST_F(Schema, FreshDatabaseHasExactlyTheDocumentedTables) {
  auto unit = work();
  auto& db = unit.db();

  std::set<std::string> tables;
  SQLite::Statement list(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
  while (list.executeStep()) tables.insert(list.getColumn(0).getString());
  std::set<std::string> expected_names;
  for (const auto& [name, columns] : kExpectedTables) expected_names.insert(name);
  EXPECT_EQ(tables, expected_names);

  for (const auto& [name, expected_columns] : kExpectedTables) {
    const ActualTable actual = read_table(db, name);
    EXPECT_EQ(actual.columns, expected_columns) << name;
    // Only the listing indexes over several columns come on top of the per-column ones.
    std::vector<std::string> expected_extra;
    if (name == "conversation") expected_extra = {"ix_conversation_bot_figures", "ix_conversation_group_updated"};
    std::vector<std::string> extra = actual.stray_indexes;
    std::sort(extra.begin(), extra.end());
    EXPECT_EQ(extra, expected_extra) << name;
    EXPECT_TRUE(actual.defaults.empty()) << name << "." << actual.defaults.front() << " has an SQL default";
  }
}

TEST_F(Schema, ReadStateIsUniquePerConversationAndViewer) {
  auto unit = work();
  auto& db = unit.db();

  SQLite::Statement sql(db, "SELECT sql FROM sqlite_master WHERE name = 'conversationreadstate'");
  ASSERT_TRUE(sql.executeStep());
  EXPECT_NE(sql.getColumn(0).getString().find(
                "CONSTRAINT uq_conversation_read_state UNIQUE (conversation_id, viewer_id)"),
            std::string::npos);

  const auto insert = [&](const std::string& id, const std::string& conversation, const std::string& viewer) {
    SQLite::Statement st(db,
                         "INSERT INTO conversationreadstate (id, conversation_id, viewer_id, last_read_at, updated_at) "
                         "VALUES (?, ?, ?, '2024-01-01 00:00:00.000000', '2024-01-01 00:00:00.000000')");
    st.bind(1, id);
    st.bind(2, conversation);
    st.bind(3, viewer);
    st.exec();
  };
  insert("01", "c1", "local");
  insert("02", "c1", "basic:ann");  // another viewer of the same conversation
  insert("03", "c2", "local");      // the same viewer in another conversation
  EXPECT_THROW(insert("04", "c1", "local"), SQLite::Exception);
}
