#include "store/engine.hpp"
#include "store/init_db.hpp"
#include "support/temp_dir.hpp"
#include "store_test_helpers.hpp"
#include "support/scoped_state.hpp"

#include "common/regex.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace ombrix;

namespace {

// The oldest database layout: each upgradable table holds only the columns
// that have no upgrade step; the other five tables do not exist yet.
constexpr const char* kOldestSchema = R"sql(
CREATE TABLE bot (
  id CHAR(32) NOT NULL, name VARCHAR NOT NULL, openai_model VARCHAR NOT NULL, system_prompt VARCHAR NOT NULL,
  language VARCHAR NOT NULL, created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL, PRIMARY KEY (id));
CREATE TABLE conversation (
  id CHAR(32) NOT NULL, bot_id CHAR(32) NOT NULL, test_flag BOOLEAN NOT NULL, created_at DATETIME NOT NULL,
  updated_at DATETIME NOT NULL, PRIMARY KEY (id), FOREIGN KEY(bot_id) REFERENCES bot (id));
CREATE TABLE conversationmessage (
  id CHAR(32) NOT NULL, conversation_id CHAR(32) NOT NULL, role VARCHAR NOT NULL, content VARCHAR NOT NULL,
  created_at DATETIME NOT NULL, PRIMARY KEY (id), FOREIGN KEY(conversation_id) REFERENCES conversation (id));
CREATE TABLE integrationtool (
  id CHAR(32) NOT NULL, bot_id CHAR(32) NOT NULL, name VARCHAR NOT NULL, description VARCHAR NOT NULL,
  url VARCHAR NOT NULL, method VARCHAR NOT NULL, request_body_template VARCHAR NOT NULL,
  response_mapper_json VARCHAR NOT NULL, created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL,
  PRIMARY KEY (id), FOREIGN KEY(bot_id) REFERENCES bot (id));
CREATE TABLE clientkey (
  id CHAR(32) NOT NULL, name VARCHAR NOT NULL, hint VARCHAR NOT NULL, secret_hash VARCHAR NOT NULL,
  created_at DATETIME NOT NULL, PRIMARY KEY (id));
)sql";

constexpr const char* T0 = "2024-01-01 10:00:00.000000";

// Rows in the oldest layout. Conversations:
//  c1: user, then assistant with surrounding spaces and line breaks, then a later tool message
//  c2: two assistant messages at the same time; the larger id wins
//  c3: a 250-character message of two-byte characters after leading blank lines
//  c4: only tool and system messages;  c5: no messages at all
constexpr const char* kOldestRows = R"sql(
INSERT INTO bot VALUES ('b1', 'Old codex', 'gpt-5-codex-mini', 'Be brief.', 'en', '2024-01-01 10:00:00.000000', '2024-01-01 10:00:00.000000');
INSERT INTO bot VALUES ('b2', 'Plain', 'o4-mini', 'Hi.', 'de', '2024-01-01 10:00:00.000000', '2024-01-01 10:00:00.000000');
INSERT INTO conversation VALUES ('c1', 'b1', 1, '2024-01-01 10:00:00.000000', '2024-01-01 10:00:00.000000');
INSERT INTO conversation VALUES ('c2', 'b1', 0, '2024-01-01 10:00:00.000000', '2024-01-01 10:00:00.000000');
INSERT INTO conversation VALUES ('c3', 'b2', 1, '2024-01-01 10:00:00.000000', '2024-01-01 10:00:00.000000');
INSERT INTO conversation VALUES ('c4', 'b2', 1, '2024-01-01 10:00:00.000000', '2024-01-01 10:00:00.000000');
INSERT INTO conversation VALUES ('c5', 'b2', 1, '2024-01-01 10:00:00.000000', '2024-01-01 10:00:00.000000');
INSERT INTO conversationmessage VALUES ('m11', 'c1', 'user', 'hello there', '2024-01-01 10:00:01.000000');
INSERT INTO conversationmessage VALUES ('m12', 'c1', 'assistant', '  line one' || char(10) || 'line two' || char(13) || char(10) || 'end  ', '2024-01-01 10:00:02.000000');
INSERT INTO conversationmessage VALUES ('m13', 'c1', 'tool', '{"ok": true}', '2024-01-01 10:00:03.000000');
INSERT INTO conversationmessage VALUES ('m21', 'c2', 'user', 'older', '2024-01-01 10:00:01.000000');
INSERT INTO conversationmessage VALUES ('m2f', 'c2', 'assistant', 'larger id', '2024-01-01 10:00:05.000000');
INSERT INTO conversationmessage VALUES ('m2a', 'c2', 'assistant', 'smaller id', '2024-01-01 10:00:05.000000');
INSERT INTO conversationmessage VALUES ('m31', 'c3', 'user', char(10) || char(10) || '  ' || replace(hex(zeroblob(125)), '00', 'éé'), '2024-01-01 10:00:01.000000');
INSERT INTO conversationmessage VALUES ('m41', 'c4', 'tool', 'tool only', '2024-01-01 10:00:01.000000');
INSERT INTO conversationmessage VALUES ('m42', 'c4', 'system', 'system only', '2024-01-01 10:00:02.000000');
INSERT INTO integrationtool VALUES ('t1', 'b1', 'weather', 'Weather', 'https://example.test', 'GET', '{}', '{}', '2024-01-01 10:00:00.000000', '2024-01-01 10:00:00.000000');
INSERT INTO clientkey VALUES ('k1', 'site', 'ab…yz', 'ff', '2024-01-01 10:00:00.000000');
)sql";

std::string db_url(const test::TempDir& dir) { return "sqlite:///" + dir.str() + "/app.db"; }

void make_oldest_database(const test::TempDir& dir, const char* extra_sql = "") {
  SQLite::Database db(dir.str() + "/app.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec(kOldestSchema);
  db.exec(kOldestRows);
  db.exec(extra_sql);
}

std::vector<std::string> column_names(SQLite::Database& db, const std::string& table) {
  std::vector<std::string> names;
  SQLite::Statement st(db, "SELECT name FROM pragma_table_info(?)");
  st.bind(1, table);
  while (st.executeStep()) names.push_back(st.getColumn(0).getString());
  return names;
}

// "column=value" for each named column of one row.
std::vector<std::string> row_values(SQLite::Database& db, const std::string& table, const std::string& id,
                                    const std::vector<std::string>& columns) {
  std::vector<std::string> out;
  for (const auto& column : columns) {
    SQLite::Statement st(db, "SELECT " + column + " FROM " + table + " WHERE id = ?");
    st.bind(1, id);
    EXPECT_TRUE(st.executeStep()) << table << " " << id;
    out.push_back(column + "=" + test::render_value(st.getColumn(0)));
  }
  return out;
}

std::vector<std::string> names_of(const std::vector<std::string>& column_eq_value) {
  std::vector<std::string> names;
  for (const auto& entry : column_eq_value) names.push_back(entry.substr(0, entry.find('=')));
  return names;
}

// The columns each upgrade adds, in the order it adds them, with the value an
// existing row gets (written out by hand, not read from the code).
const std::map<std::string, std::vector<std::string>> kAddedWithDefaults = {
    {"bot",
     {"start_message_mode='llm'", "start_message_text=''", "llm_provider='openai'",
      "openai_asr_model='gpt-4o-mini-transcribe'", "openai_tts_model='gpt-4o-mini-tts'", "openai_tts_voice='alloy'",
      "openai_tts_speed=f:1", "web_search_model='gpt-4o-mini'", "codex_model='gpt-5.1-codex-mini'",
      "summary_model='gpt-5-nano'", "history_window_turns=i:16", "enable_data_agent=i:0",
      "data_agent_api_spec_text=''", "data_agent_auth_json='{}'", "data_agent_system_prompt=''",
      "data_agent_return_result_directly=i:0", "data_agent_prewarm_on_start=i:0", "data_agent_prewarm_prompt=''",
      "enable_host_actions=i:0", "enable_host_shell=i:0", "require_host_action_approval=i:0",
      "disabled_tools_json='[]'"}},
    {"conversation",
     {"llm_input_tokens_est=i:0", "llm_output_tokens_est=i:0", "cost_usd_est=f:0", "last_asr_ms=NULL",
      "last_llm_ttfb_ms=NULL", "last_llm_total_ms=NULL", "last_tts_first_audio_ms=NULL", "last_total_ms=NULL",
      "last_message_at=NULL", "last_message_preview=''", "metadata_json='{}'", "external_id=NULL",
      "client_key_id=NULL", "is_group=i:0", "group_title=''", "group_bots_json='[]'"}},
    {"conversationmessage",
     {"input_tokens_est=NULL", "output_tokens_est=NULL", "cost_usd_est=NULL", "asr_ms=NULL", "llm_ttfb_ms=NULL",
      "llm_total_ms=NULL", "tts_first_audio_ms=NULL", "total_ms=NULL", "sender_bot_id=NULL", "sender_name=NULL",
      "citations_json='[]'"}},
    {"integrationtool",
     {"static_reply_template=''", "headers_template_json='{}'", "args_required_json='[]'",
      R"(parameters_schema_json='{"type":"object","properties":{},"additionalProperties":true}')",
      "response_schema_json=''", "codex_prompt=''", "postprocess_python=''", "return_result_directly=i:0",
      "use_codex_response=i:0", "enabled=i:1", "pagination_json=''"}},
    {"clientkey", {"allowed_origins=''", "allowed_bot_ids_json='[]'"}},
};

const std::map<std::string, std::string> kRowOfTable = {
    {"bot", "b2"}, {"conversation", "c5"}, {"conversationmessage", "m11"}, {"integrationtool", "t1"}, {"clientkey", "k1"}};

}  // namespace

TEST(InitDb, UpgradesTheOldestLayoutAddingColumnsInOrderWithDefaults) {
  test::TempDir dir;
  make_oldest_database(dir);
  std::map<std::string, std::vector<std::string>> old_columns;
  {
    SQLite::Database db(dir.str() + "/app.db");
    for (const auto& [table, added] : kAddedWithDefaults) old_columns[table] = column_names(db, table);
  }

  Engine engine(db_url(dir));
  init_db(engine);
  auto work = engine.open();
  auto& db = work.db();

  for (const auto& [table, added] : kAddedWithDefaults) {
    std::vector<std::string> expected_order = old_columns[table];
    for (const auto& name : names_of(added)) expected_order.push_back(name);
    EXPECT_EQ(column_names(db, table), expected_order) << table;
    // A row that no back-fill or repair touches shows the plain defaults.
    EXPECT_EQ(row_values(db, table, kRowOfTable.at(table), names_of(added)), added) << table;
  }
  // Tables the old layout did not have are created whole.
  for (const char* table : {"apikey", "conversationreadstate", "hostaction", "appsetting", "gittoken"}) {
    EXPECT_FALSE(column_names(db, table).empty()) << table;
  }
}

TEST(InitDb, BackfillsLastMessageFromNewestUserOrAssistantMessage) {
  test::TempDir dir;
  make_oldest_database(dir);
  Engine engine(db_url(dir));
  init_db(engine);
  auto work = engine.open();

  std::string long_text;
  for (int i = 0; i < 200; ++i) long_text += "é";
  struct Case {
    const char* conversation;
    std::string last_message_at;
    std::string preview;
  };
  const std::vector<Case> cases = {
      {"c1", "'2024-01-01 10:00:02.000000'", "'line one line two  end'"},
      {"c2", "'2024-01-01 10:00:05.000000'", "'larger id'"},
      {"c3", "'2024-01-01 10:00:01.000000'", "'" + long_text + "'"},
      {"c4", "NULL", "''"},
      {"c5", "NULL", "''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(row_values(work.db(), "conversation", c.conversation, {"last_message_at", "last_message_preview"}),
              (std::vector<std::string>{"last_message_at=" + c.last_message_at, "last_message_preview=" + c.preview}))
        << c.conversation;
  }
}

TEST(InitDb, RepairsOldBotValuesOnEveryStart) {
  test::TempDir dir;
  Engine engine(db_url(dir));
  init_db(engine);
  struct Case {
    const char* id;
    const char* openai_model;
    const char* codex_model;
    const char* asr_model;
    std::vector<std::string> after;
  };
  const std::vector<Case> cases = {
      {"r1", "gpt-5-codex-mini", "gpt-5-codex-mini", "",
       {"openai_model='gpt-5.1-codex-mini'", "codex_model='gpt-5.1-codex-mini'",
        "openai_asr_model='gpt-4o-mini-transcribe'"}},
      {"r2", "o4-mini", "", "whisper-1",
       {"openai_model='o4-mini'", "codex_model='gpt-5.1-codex-mini'", "openai_asr_model='whisper-1'"}},
      {"r3", "gpt-5-codex", "gpt-5-codex", "gpt-4o-transcribe",
       {"openai_model='gpt-5-codex'", "codex_model='gpt-5-codex'", "openai_asr_model='gpt-4o-transcribe'"}},
  };
  {
    auto work = engine.open();
    for (const auto& c : cases) {
      SQLite::Statement insert(
          work.db(),
          "INSERT INTO bot (id, name, llm_provider, openai_model, web_search_model, codex_model, summary_model, "
          "history_window_turns, enable_data_agent, data_agent_api_spec_text, data_agent_auth_json, "
          "data_agent_system_prompt, data_agent_return_result_directly, data_agent_prewarm_on_start, "
          "data_agent_prewarm_prompt, enable_host_actions, enable_host_shell, require_host_action_approval, "
          "disabled_tools_json, system_prompt, language, openai_asr_model, openai_tts_model, openai_tts_voice, "
          "openai_tts_speed, start_message_mode, start_message_text, created_at, updated_at) VALUES "
          "(?, 'n', 'openai', ?, 'gpt-4o-mini', ?, 'gpt-5-nano', 16, 0, '', '{}', '', 0, 0, '', 0, 0, 0, '[]', "
          "'', 'en', ?, 'gpt-4o-mini-tts', 'alloy', 1.0, 'llm', '', '2024-01-01 00:00:00.000000', "
          "'2024-01-01 00:00:00.000000')");
      insert.bind(1, c.id);
      insert.bind(2, c.openai_model);
      insert.bind(3, c.codex_model);
      insert.bind(4, c.asr_model);
      insert.exec();
    }
  }
  init_db(engine);
  auto work = engine.open();
  for (const auto& c : cases) {
    EXPECT_EQ(row_values(work.db(), "bot", c.id, {"openai_model", "codex_model", "openai_asr_model"}), c.after)
        << c.id;
  }
}

TEST(InitDb, SecondRunChangesNothing) {
  for (const bool start_from_oldest : {true, false}) {
    SCOPED_TRACE(start_from_oldest ? "oldest layout" : "fresh file");
    test::TempDir dir;
    if (start_from_oldest) make_oldest_database(dir);
    Engine engine(db_url(dir));
    init_db(engine);
    std::string before;
    {
      auto work = engine.open();
      before = test::dump_database(work.db());
    }
    test::LogCapture log("corvanta.db");
    init_db(engine);
    auto work = engine.open();
    EXPECT_EQ(test::dump_database(work.db()), before);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("backfill"), std::string::npos) << line;
  }
}

TEST(InitDb, LogsEachStepWithElapsedSeconds) {
  test::TempDir dir;
  Engine engine(db_url(dir));
  test::LogCapture log("corvanta.db");
  init_db(engine);
  const std::vector<std::string> patterns = {
      R"(init_db: start)",
      R"(init_db: create_all done \(\d+\.\d\ds\))",
      R"(init_db: _apply_light_migrations complete \(\d+\.\d\ds\))",
      R"(init_db: migrations done \(\d+\.\d\ds\))",
      R"(init_db: complete \(\d+\.\d\ds\))",
  };
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), patterns.size()) << ::testing::PrintToString(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(Regex(patterns[i]).full_match(lines[i])) << lines[i];

  auto work = engine.open();
  SQLite::Statement mode(work.db(), "PRAGMA journal_mode");
  ASSERT_TRUE(mode.executeStep());
  EXPECT_EQ(mode.getColumn(0).getString(), "wal");
}

TEST(InitDb, FailedBackfillIsLoggedAndTheUpgradeStillCommits) {
  test::TempDir dir;
  // Any update of a conversation is refused, so the back-fill fails part-way.
  make_oldest_database(dir,
                       "CREATE TRIGGER refuse_update BEFORE UPDATE ON conversation "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  Engine engine(db_url(dir));
  test::LogCapture log("corvanta.db");
  init_db(engine);

  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "init_db: last_message backfill skipped (best-effort)"),
            lines.end());
  auto work = engine.open();
  EXPECT_EQ(row_values(work.db(), "conversation", "c1", {"last_message_at", "last_message_preview"}),
            (std::vector<std::string>{"last_message_at=NULL", "last_message_preview=''"}));
  // Later steps of the same transaction went through.
  EXPECT_EQ(row_values(work.db(), "bot", "b1", {"openai_model", "disabled_tools_json"}),
            (std::vector<std::string>{"openai_model='gpt-5.1-codex-mini'", "disabled_tools_json='[]'"}));
}

TEST(InitDb, FailingColumnAdditionRollsBackTheWholeUpgrade) {
  test::TempDir dir;
  {
    SQLite::Database db(dir.str() + "/app.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(kOldestSchema);
    // A view cannot take new columns, so the bot step fails after the
    // conversation step has already added its columns.
    db.exec("DROP TABLE bot; CREATE VIEW bot AS SELECT 'b' AS id, 'n' AS name;");
  }
  Engine engine(db_url(dir));
  EXPECT_ANY_THROW(init_db(engine));
  auto work = engine.open();
  EXPECT_EQ(column_names(work.db(), "conversation"),
            (std::vector<std::string>{"id", "bot_id", "test_flag", "created_at", "updated_at"}));
}

TEST(InitDb, DemoSeedRunsOnlyForAffirmativeValues) {
  test::TempDir dir;
  Engine engine(db_url(dir));
  struct Case {
    std::optional<std::string> value;
    bool seeds;
  };
  const std::vector<Case> cases = {
      {"1", true},     {"true", true}, {"TRUE", true}, {"Y", true},   {" yes ", true}, {"y\n", true},
      {std::nullopt, false}, {"", false},   {"on", false},   {"2", false}, {"no", false},   {"yess", false},
  };
  for (const auto& c : cases) {
    const std::string label = c.value ? "'" + *c.value + "'" : "unset";
    test::ScopedEnv env("CORVANTA_SEED_DEMO", c.value);
    EXPECT_EQ(demo_seed_requested(), c.seeds) << label;
    int calls = 0;
    init_db(engine, [&](Engine& seeded) {
      EXPECT_EQ(&seeded, &engine);
      ++calls;
    });
    EXPECT_EQ(calls, c.seeds ? 1 : 0) << label;
  }
}
