/*
 * Brings the schema of a new or existing database up to date and, on request, seeds demo data.
 * init_db first switches the file to WAL where it can, then creates missing tables with
 * create_all. apply_schema_upgrade then adds the columns older files lack, backfills last-message
 * fields once and reapplies stored-value repairs. It does all of this in one IMMEDIATE
 * transaction, with the best-effort steps in savepoints. Listing indexes come after the upgrade
 * because they cover added columns, and the connection is handed back before the demo seed opens
 * its own unit of work.
 */
#include "store/init_db.hpp"

#include "common/logging.hpp"
#include "common/text.hpp"
#include "store/schema.hpp"

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace ombrix {

namespace {

// One column to add: its name, and the type and default clause appended after ADD COLUMN.
struct AddedColumn {
  const char* name;
  const char* ddl;
};

struct TableUpgrade {
  const char* table;
  std::vector<AddedColumn> columns;  // added in this order when missing
};

// Columns that older databases lack, with the SQL defaults that fill existing
// rows. Order matters: it is the order the columns appear in upgraded tables.
const std::vector<TableUpgrade>& table_upgrades() {
  // Existing rows get each column's DEFAULT when it is added. Columns without a default stay NULL,
  // which is what the last-message backfill looks for.
  static const std::vector<TableUpgrade> upgrades = {
      {"conversation",
       {{"llm_input_tokens_est", "INTEGER NOT NULL DEFAULT 0"},
        {"llm_output_tokens_est", "INTEGER NOT NULL DEFAULT 0"},
        {"cost_usd_est", "REAL NOT NULL DEFAULT 0.0"},
        {"last_asr_ms", "INTEGER"},
        {"last_llm_ttfb_ms", "INTEGER"},
        {"last_llm_total_ms", "INTEGER"},
        {"last_tts_first_audio_ms", "INTEGER"},
        {"last_total_ms", "INTEGER"},
        {"last_message_at", "TEXT"},
        {"last_message_preview", "TEXT NOT NULL DEFAULT ''"},
        {"metadata_json", "TEXT NOT NULL DEFAULT '{}'"},
        {"external_id", "TEXT"},
        {"client_key_id", "TEXT"},
        {"is_group", "INTEGER NOT NULL DEFAULT 0"},
        {"group_title", "TEXT NOT NULL DEFAULT ''"},
        {"group_bots_json", "TEXT NOT NULL DEFAULT '[]'"}}},
      {"bot",
       {{"start_message_mode", "TEXT NOT NULL DEFAULT 'llm'"},
        {"start_message_text", "TEXT NOT NULL DEFAULT ''"},
        {"llm_provider", "TEXT NOT NULL DEFAULT 'openai'"},
        {"openai_asr_model", "TEXT NOT NULL DEFAULT 'gpt-4o-mini-transcribe'"},
        {"openai_tts_model", "TEXT NOT NULL DEFAULT 'gpt-4o-mini-tts'"},
        {"openai_tts_voice", "TEXT NOT NULL DEFAULT 'alloy'"},
        {"openai_tts_speed", "REAL NOT NULL DEFAULT 1.0"},
        {"web_search_model", "TEXT NOT NULL DEFAULT 'gpt-4o-mini'"},
        {"codex_model", "TEXT NOT NULL DEFAULT 'gpt-5.1-codex-mini'"},
        {"summary_model", "TEXT NOT NULL DEFAULT 'gpt-5-nano'"},
        {"history_window_turns", "INTEGER NOT NULL DEFAULT 16"},
        {"enable_data_agent", "INTEGER NOT NULL DEFAULT 0"},
        {"data_agent_api_spec_text", "TEXT NOT NULL DEFAULT ''"},
        {"data_agent_auth_json", "TEXT NOT NULL DEFAULT '{}'"},
        {"data_agent_system_prompt", "TEXT NOT NULL DEFAULT ''"},
        {"data_agent_return_result_directly", "INTEGER NOT NULL DEFAULT 0"},
        {"data_agent_prewarm_on_start", "INTEGER NOT NULL DEFAULT 0"},
        {"data_agent_prewarm_prompt", "TEXT NOT NULL DEFAULT ''"},
        {"enable_host_actions", "INTEGER NOT NULL DEFAULT 0"},
        {"enable_host_shell", "INTEGER NOT NULL DEFAULT 0"},
        {"require_host_action_approval", "INTEGER NOT NULL DEFAULT 0"},
        {"disabled_tools_json", "TEXT NOT NULL DEFAULT '[]'"}}},
      {"conversationmessage",
       {{"input_tokens_est", "INTEGER"},
        {"output_tokens_est", "INTEGER"},
        {"cost_usd_est", "REAL"},
        {"asr_ms", "INTEGER"},
        {"llm_ttfb_ms", "INTEGER"},
        {"llm_total_ms", "INTEGER"},
        {"tts_first_audio_ms", "INTEGER"},
        {"total_ms", "INTEGER"},
        {"sender_bot_id", "TEXT"},
        {"sender_name", "TEXT"},
        {"citations_json", "TEXT NOT NULL DEFAULT '[]'"}}},
      {"integrationtool",
       {{"static_reply_template", "TEXT NOT NULL DEFAULT ''"},
        {"headers_template_json", "TEXT NOT NULL DEFAULT '{}'"},
        {"args_required_json", "TEXT NOT NULL DEFAULT '[]'"},
        {"parameters_schema_json",
         "TEXT NOT NULL DEFAULT '{\"type\":\"object\",\"properties\":{},\"additionalProperties\":true}'"},
        {"response_schema_json", "TEXT NOT NULL DEFAULT ''"},
        {"codex_prompt", "TEXT NOT NULL DEFAULT ''"},
        {"postprocess_python", "TEXT NOT NULL DEFAULT ''"},
        {"return_result_directly", "INTEGER NOT NULL DEFAULT 0"},
        {"use_codex_response", "INTEGER NOT NULL DEFAULT 0"},
        {"enabled", "INTEGER NOT NULL DEFAULT 1"},
        {"pagination_json", "TEXT NOT NULL DEFAULT ''"}}},
      {"clientkey",
       {{"allowed_origins", "TEXT NOT NULL DEFAULT ''"},
        {"allowed_bot_ids_json", "TEXT NOT NULL DEFAULT '[]'"}}},
  };
  return upgrades;
}

// Stored values that older versions wrote and this one no longer accepts.
// Each runs on every start; one failing does not stop the others.
constexpr const char* kBotRepairs[] = {
    "UPDATE bot SET codex_model = 'gpt-5.1-codex-mini' "
    "WHERE codex_model IS NULL OR codex_model = '' OR codex_model = 'gpt-5-codex-mini'",
    "UPDATE bot SET openai_asr_model = 'gpt-4o-mini-transcribe' "
    "WHERE openai_asr_model IS NULL OR openai_asr_model = ''",
    "UPDATE bot SET openai_model = 'gpt-5.1-codex-mini' WHERE openai_model = 'gpt-5-codex-mini'",
};

// Limit passed to utf8_cut for the previews written by the backfill.
constexpr std::size_t kBackfillPreviewChars = 200;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::set<std::string> column_names(SQLite::Database& db, const std::string& table) {
  std::set<std::string> names;
  SQLite::Statement query(db, "PRAGMA table_info(" + table + ")");
  while (query.executeStep()) names.insert(query.getColumn("name").getString());
  return names;
}

// A nested scope inside the upgrade transaction: rolled back on its own when
// it fails, so a best-effort step never takes the whole upgrade down with it.
template <typename Body>
bool in_savepoint(SQLite::Database& db, const char* name, Body&& body) {
  // Savepoint names can repeat across calls because each savepoint is released before the next one
  // begins.
  db.exec(std::string("SAVEPOINT ") + name);
  try {
    body();
    db.exec(std::string("RELEASE SAVEPOINT ") + name);
    return true;
  } catch (const std::exception&) {
    // ROLLBACK TO undoes the body but keeps the savepoint open, so it must still be released to
    // leave the outer transaction as it was.
    db.exec(std::string("ROLLBACK TO SAVEPOINT ") + name);
    db.exec(std::string("RELEASE SAVEPOINT ") + name);
    return false;
  }
}

// The text is trimmed, then line breaks become spaces so the preview stays on one line; for
// example "hi\nthere" becomes "hi there".
std::string backfill_preview(const std::string& content) {
  std::string text = utf8_trim(content);
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return utf8_cut(text, kBackfillPreviewChars);
}

// Fills the last-message fields of conversations that have none, from their
// newest user or assistant message (ties on the time go to the larger id).
void backfill_last_message(SQLite::Database& db) {
  // The subquery picks one message per conversation. Conversations with no user or assistant
  // message drop out of the join and keep a NULL last_message_at.
  SQLite::Statement latest(db,
                           "SELECT c.id, m.created_at, m.content FROM conversation AS c "
                           "JOIN conversationmessage AS m ON m.id = ("
                           "  SELECT m2.id FROM conversationmessage AS m2"
                           "  WHERE m2.conversation_id = c.id AND m2.role IN ('user', 'assistant')"
                           "  ORDER BY m2.created_at DESC, m2.id DESC LIMIT 1) "
                           "WHERE c.last_message_at IS NULL");
  SQLite::Statement update(db,
                           "UPDATE conversation SET last_message_at = ?, last_message_preview = ? WHERE id = ?");
  while (latest.executeStep()) {
    update.bind(1, latest.getColumn(1).getString());
    update.bind(2, backfill_preview(latest.getColumn(2).getString()));
    update.bind(3, latest.getColumn(0).getString());
    update.exec();
    // reset lets the one prepared UPDATE be bound again for the next row.
    update.reset();
  }
}

}  // namespace

void apply_schema_upgrade(SQLite::Database& db) {
  const auto log = get_logger("corvanta.db");
  const auto start = Clock::now();
  // SQLite::Transaction rolls back in its destructor unless committed, so an ALTER that throws
  // undoes every column added before it and the error reaches init_db.
  SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);

  for (const auto& upgrade : table_upgrades()) {
    const std::string table = upgrade.table;
    const auto existing = column_names(db, table);
    // Set only when a last-message column was actually added, so the backfill runs once, in the
    // upgrade that creates those columns.
    bool last_message_added = false;
    for (const auto& column : upgrade.columns) {
      // Columns already present are skipped, so running the upgrade on every start changes nothing
      // in an up-to-date table.
      if (existing.count(column.name)) continue;
      db.exec("ALTER TABLE " + table + " ADD COLUMN " + column.name + " " + column.ddl);
      const std::string name = column.name;
      if (name == "last_message_at" || name == "last_message_preview") last_message_added = true;
    }

    if (table == "conversation" && last_message_added) {
      // A failed backfill is undone on its own; the added columns stay and the upgrade continues.
      if (!in_savepoint(db, "last_message_backfill", [&] { backfill_last_message(db); })) {
        log->info("init_db: last_message backfill skipped (best-effort)");
      }
    }
    if (table == "bot") {
      // Repairs run on every start, not only after bot columns were added. in_savepoint's result
      // is ignored, so a failing repair only undoes itself.
      for (const char* repair : kBotRepairs) {
        in_savepoint(db, "bot_value_repair", [&] { db.exec(repair); });
      }
    }
  }

  log->info("init_db: _apply_light_migrations complete ({:.2f}s)", seconds_since(start));
  transaction.commit();
}

bool demo_seed_requested() {
  const char* raw = std::getenv("CORVANTA_SEED_DEMO");
  if (!raw) return false;
  // Surrounding spaces and case are ignored, so " Yes " enables the seed; any other value, such as
  // "on", does not.
  const std::string value = ascii_lower(utf8_trim(raw));
  return value == "1" || value == "true" || value == "yes" || value == "y";
}

namespace {

// Indexes beyond the per-column ones of the schema, for the studio's listings:
// the conversation browser pages through non-group conversations newest first,
// and the bot list totals every conversation's figures per bot without
// touching the conversation rows.
void create_listing_indexes(SQLite::Database& db) {
  // is_group leads, so filtering on non-group rows can walk updated_at in index order.
  db.exec("CREATE INDEX IF NOT EXISTS ix_conversation_group_updated ON conversation (is_group, updated_at)");
  // For the totals to skip the table, every figure they read must stay in this index; several of
  // these columns exist only after apply_schema_upgrade.
  db.exec(
      "CREATE INDEX IF NOT EXISTS ix_conversation_bot_figures ON conversation (bot_id, llm_input_tokens_est, "
      "llm_output_tokens_est, cost_usd_est, last_llm_ttfb_ms, last_llm_total_ms, last_total_ms)");
}

}  // namespace

void init_db(Engine& engine, const DemoSeed& demo_seed) {
  const auto log = get_logger("corvanta.db");
  const auto start = Clock::now();
  log->info("init_db: start");

  {
    // This scope returns the connection to the pool before the demo seed opens a unit of work of
    // its own.
    UnitOfWork work = engine.open();
    auto& db = work.db();
    // Journal settings are an optimisation: when the file refuses them the
    // database keeps its previous mode. WAL cannot be entered inside an open
    // transaction, so these run on their own.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
      try {
        db.exec(pragma);
      } catch (const std::exception&) {
      }
    }

    {
      // create_all runs in its own transaction, committed before apply_schema_upgrade begins
      // another transaction on the same connection, which cannot start inside an open one.
      auto transaction = work.begin_immediate();
      create_all(db);
      transaction.commit();
    }
    log->info("init_db: create_all done ({:.2f}s)", seconds_since(start));

    const auto migrations_start = Clock::now();
    apply_schema_upgrade(db);
    // Must follow the upgrade, because ix_conversation_bot_figures covers columns such as
    // cost_usd_est that older files gain only there.
    create_listing_indexes(db);
    log->info("init_db: migrations done ({:.2f}s)", seconds_since(migrations_start));
  }

  if (demo_seed_requested()) {
    // When the seed is requested but no demo_seed is set, start-up continues with only a warning.
    if (demo_seed) {
      demo_seed(engine);
    } else {
      log->warn("init_db: CORVANTA_SEED_DEMO is set but no demo data is available");
    }
  }

  log->info("init_db: complete ({:.2f}s)", seconds_since(start));
}

}  // namespace ombrix
