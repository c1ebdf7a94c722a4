/*
 * Reads, creates, patches and deletes bot rows and computes per-bot conversation totals. Lookups
 * go through select_first and select_records, and writes go through WriteScope. The totals are
 * memoized on the unit of work under a fixed key. delete_bot removes dependent rows before the bot
 * itself, all inside one write scope.
 */
#include "store/bot_store.hpp"

#include "common/uuid.hpp"
#include "store/record_sql.hpp"

#include <cmath>

namespace ombrix {

namespace {

// Conversations removed with their bot; a bound on the work one delete does.
constexpr std::int64_t kDeleteConversationLimit = 1'000'000;

// SQL AVG gives null when every value in the group is null, which becomes an absent average;
// otherwise the fraction is cut toward zero, so 1234.9 gives 1234.
std::optional<std::int64_t> truncated_average(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(column.getDouble()));
}

}  // namespace

std::vector<Bot> list_bots(UnitOfWork& work) {
  return select_records<Bot>(work.db(), "ORDER BY updated_at DESC");
}

std::map<std::string, std::string> bot_names(UnitOfWork& work) {
  std::map<std::string, std::string> names;
  SQLite::Statement query(work.db(), "SELECT id, name FROM bot");
  while (query.executeStep()) names.emplace(query.getColumn(0).getString(), query.getColumn(1).getString());
  return names;
}

Bot get_bot(UnitOfWork& work, std::string_view bot_id) {
  auto bot = select_first<Bot>(work.db(), "WHERE id = ?", {id_key(bot_id)});
  if (!bot) throw NotFoundError("Bot not found");
  return *bot;
}

Bot create_bot(UnitOfWork& work, Bot bot) { return insert_timestamped(work, std::move(bot)); }

Bot update_bot(UnitOfWork& work, std::string_view bot_id, const Json& patch) {
  return patch_timestamped<Bot>(work, patch, [&] { return get_bot(work, bot_id); });
}

void delete_bot(UnitOfWork& work, std::string_view bot_id) {
  const std::string id = id_key(bot_id);
  auto& db = work.db();
  WriteScope scope(work);
  {
    SQLite::Statement exists(db, "SELECT 1 FROM bot WHERE id = ?");
    exists.bind(1, id);
    // An unknown id returns here, before any delete statement has run.
    if (!exists.executeStep()) return;
  }
  // Messages first, then their conversations: inside one write transaction
  // both statements see the same set of conversations.
  const std::string doomed =
      "(SELECT id FROM conversation WHERE bot_id = ?1 ORDER BY updated_at DESC LIMIT ?2)";
  // Both statements reuse one subquery, with ?1 for the bot and ?2 for the limit, so messages go
  // only for the conversations the second statement then deletes; past kDeleteConversationLimit
  // the conversations with the oldest updated_at are not selected.
  for (const std::string& sql : {"DELETE FROM conversationmessage WHERE conversation_id IN " + doomed,
                                "DELETE FROM conversation WHERE id IN " + doomed}) {
    SQLite::Statement remove(db, sql);
    remove.bind(1, id);
    remove.bind(2, static_cast<std::int64_t>(kDeleteConversationLimit));
    remove.exec();
  }
  // Integration tools are removed before the bot row, which is deleted last.
  for (const char* sql : {"DELETE FROM integrationtool WHERE bot_id = ?", "DELETE FROM bot WHERE id = ?"}) {
    SQLite::Statement remove(db, sql);
    remove.bind(1, id);
    remove.exec();
  }
  scope.commit();
}

std::map<std::string, BotStats> bots_aggregate_metrics(UnitOfWork& work) {
  // Totals visit every conversation; the bot list asks for them on every load,
  // so they are kept until the database changes.
  return work.memoized<std::map<std::string, BotStats>>("bots_aggregate_metrics", [&] {
    // Columns 1 to 4 are counts and sums, with COALESCE turning a group of nulls into 0; columns 5
    // to 7 are averages left nullable for truncated_average.
    SQLite::Statement query(work.db(),
                            "SELECT bot_id, COUNT(*), COALESCE(SUM(llm_input_tokens_est), 0), "
                            "COALESCE(SUM(llm_output_tokens_est), 0), COALESCE(SUM(cost_usd_est), 0.0), "
                            "AVG(last_llm_ttfb_ms), AVG(last_llm_total_ms), AVG(last_total_ms) "
                            "FROM conversation GROUP BY bot_id");
    std::map<std::string, BotStats> out;
    while (query.executeStep()) {
      BotStats stats;
      stats.conversations = query.getColumn(1).getInt64();
      stats.input_tokens = query.getColumn(2).getInt64();
      stats.output_tokens = query.getColumn(3).getInt64();
      stats.cost_usd = query.getColumn(4).getDouble();
      stats.avg_llm_ttfb_ms = truncated_average(query.getColumn(5));
      stats.avg_llm_total_ms = truncated_average(query.getColumn(6));
      stats.avg_total_ms = truncated_average(query.getColumn(7));
      out.emplace(query.getColumn(0).getString(), stats);
    }
    return out;
  });
}

}  // namespace ombrix
