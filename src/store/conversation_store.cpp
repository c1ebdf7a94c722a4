/*
 * Stores conversations in the conversation table. Listings and counts share filter_sql, so both
 * apply the same conditions. Counts are memoized on the unit of work under a key built by
 * conversation_filter_key. Each write opens a WriteScope, runs its statements and commits. A
 * lookup and its insert, or a read and its write, share one scope.
 */
#include "store/conversation_store.hpp"

#include "common/uuid.hpp"
#include "store/metadata_merge.hpp"
#include "store/record_sql.hpp"

namespace ombrix {

namespace {

// The WHERE clause of a listing; every value is a bound parameter.
std::string filter_sql(const ConversationFilter& filter, SqlParams& params) {
  // Conditions are joined with AND after a single WHERE; no conditions give an empty string, which
  // leaves the listing and the count unfiltered.
  std::string where;
  auto add = [&](const char* condition) { where += where.empty() ? "WHERE " : " AND "; where += condition; };
  if (filter.bot_id) {
    add("bot_id = ?");
    // Parameters are appended in placeholder order, so a caller must append its own values (LIMIT,
    // OFFSET) after this call returns.
    params.emplace_back(id_key(*filter.bot_id));
  }
  // The flag holds two values: `+` keeps the planner off its index, so that it
  // walks the (is_group, updated_at) index and stops after one page.
  if (filter.test_flag) {
    add("+test_flag = ?");
    params.emplace_back(std::int64_t{*filter.test_flag ? 1 : 0});
  }
  // Group conversations are left out only when include_groups is false; the default, true, adds no
  // condition.
  if (!filter.include_groups) add("is_group = 0");
  return where;
}

// created_at and updated_at come from one utc_now() call, so a new conversation starts with both
// equal.
Conversation new_conversation(std::string_view bot_id, bool test_flag) {
  Conversation conversation;
  conversation.id = new_uuid_hex();
  conversation.bot_id = id_key(bot_id);
  conversation.test_flag = test_flag;
  conversation.created_at = utc_now();
  conversation.updated_at = conversation.created_at;
  return conversation;
}

}  // namespace

Conversation create_conversation(UnitOfWork& work, std::string_view bot_id, bool test_flag) {
  Conversation conversation = new_conversation(bot_id, test_flag);
  WriteScope scope(work);
  insert_record(work, conversation);
  scope.commit();
  return conversation;
}

Conversation get_conversation(UnitOfWork& work, std::string_view conversation_id) {
  auto conversation = select_first<Conversation>(work.db(), "WHERE id = ?", {id_key(conversation_id)});
  if (!conversation) throw NotFoundError("Conversation not found");
  return *conversation;
}

std::optional<Conversation> get_conversation_by_external_id(UnitOfWork& work, std::string_view bot_id,
                                                            const std::optional<std::string>& client_key_id,
                                                            std::string_view external_id) {
  // An empty external id is rejected before any query, so
  // get_or_create_conversation_by_external_id inserts a fresh row every time it gets one.
  if (external_id.empty()) return std::nullopt;
  SqlParams params{id_key(bot_id), std::string(external_id)};
  std::string where = "WHERE bot_id = ? AND external_id = ?";
  // With no client key given, the lookup matches rows whatever client key they carry, including
  // rows that have one.
  if (client_key_id) {
    where += " AND client_key_id = ?";
    params.emplace_back(id_key(*client_key_id));
  }
  return select_first<Conversation>(work.db(), where + " ORDER BY rowid", params);
}

Conversation get_or_create_conversation_by_external_id(UnitOfWork& work, std::string_view bot_id, bool test_flag,
                                                       const std::optional<std::string>& client_key_id,
                                                       std::string_view external_id) {
  // The lookup and the insert share one write transaction so two sockets
  // opening the same external conversation at once end up with one row.
  WriteScope scope(work);
  // A found row is returned as stored; its test flag is not compared with the one requested.
  if (auto found = get_conversation_by_external_id(work, bot_id, client_key_id, external_id)) return *found;
  Conversation conversation = new_conversation(bot_id, test_flag);
  conversation.external_id = std::string(external_id);
  if (client_key_id) conversation.client_key_id = id_key(*client_key_id);
  insert_record(work, conversation);
  scope.commit();
  return conversation;
}

std::vector<Conversation> list_conversations(UnitOfWork& work, const ConversationFilter& filter, std::int64_t limit,
                                             std::int64_t offset) {
  SqlParams params;
  // With limit 50 and offset 100, rows 101 to 150 in newest-first order come back.
  std::string tail = filter_sql(filter, params) + " ORDER BY updated_at DESC LIMIT ? OFFSET ?";
  params.emplace_back(limit);
  params.emplace_back(offset);
  return select_records<Conversation>(work.db(), tail, params);
}

std::string conversation_filter_key(const ConversationFilter& filter) {
  // With no bot, test flag true and groups included, the key is "*:1:g"; with no bot, no flag and
  // groups left out, it is "*:*:".
  return (filter.bot_id ? id_key(*filter.bot_id) : std::string("*")) + ":" +
         (filter.test_flag ? (*filter.test_flag ? "1" : "0") : "*") + ":" + (filter.include_groups ? "g" : "");
}

std::int64_t count_conversations(UnitOfWork& work, const ConversationFilter& filter) {
  // Counting visits every matching row; the browser asks for the same count on
  // every page, so it is kept until the database changes.
  return work.memoized<std::int64_t>("conversation_count:" + conversation_filter_key(filter), [&] {
    SqlParams params;
    SQLite::Statement query(work.db(), "SELECT COUNT(*) FROM conversation " + filter_sql(filter, params));
    bind_params(query, params);
    // COUNT(*) always returns exactly one row, so the step result needs no check.
    query.executeStep();
    return query.getColumn(0).getInt64();
  });
}

void touch_conversation(UnitOfWork& work, Conversation& conversation, const std::optional<UtcTime>& last_message_at,
                        const std::optional<std::string>& last_message_preview) {
  // One timestamp serves both the stored row and the caller's record, so the two agree exactly.
  const UtcTime now = utc_now();
  SqlParams params{format_db_time(now)};
  std::string sets = "updated_at = ?";
  if (last_message_at) {
    sets += ", last_message_at = ?";
    params.emplace_back(format_db_time(*last_message_at));
  }
  if (last_message_preview) {
    sets += ", last_message_preview = ?";
    params.emplace_back(*last_message_preview);
  }
  params.emplace_back(conversation.id);
  WriteScope scope(work);
  SQLite::Statement update(work.db(), "UPDATE conversation SET " + sets + " WHERE id = ?");
  bind_params(update, params);
  update.exec();
  scope.commit();
  // The record is changed only after the commit, so a write that throws leaves the caller's copy
  // as it was.
  conversation.updated_at = now;
  if (last_message_at) conversation.last_message_at = last_message_at;
  if (last_message_preview) conversation.last_message_preview = *last_message_preview;
}

void update_conversation_metrics(UnitOfWork& work, std::string_view conversation_id,
                                 const ConversationMetrics& metrics) {
  // An absent timing becomes a bound null, so the column is cleared rather than keeping its
  // previous value.
  auto optional_int = [](const std::optional<std::int64_t>& value) -> SqlValue {
    if (value) return *value;
    return nullptr;
  };
  WriteScope scope(work);
  SQLite::Statement update(work.db(),
                           "UPDATE conversation SET llm_input_tokens_est = llm_input_tokens_est + ?, "
                           "llm_output_tokens_est = llm_output_tokens_est + ?, cost_usd_est = cost_usd_est + ?, "
                           "last_asr_ms = ?, last_llm_ttfb_ms = ?, last_llm_total_ms = ?, "
                           "last_tts_first_audio_ms = ?, last_total_ms = ?, updated_at = ? WHERE id = ?");
  // The increments are added inside the UPDATE (`column + ?`), not read and rewritten by this
  // code.
  bind_params(update, {metrics.add_input_tokens_est.value_or(0), metrics.add_output_tokens_est.value_or(0),
                       metrics.add_cost_usd_est.value_or(0.0), optional_int(metrics.last_asr_ms),
                       optional_int(metrics.last_llm_ttfb_ms), optional_int(metrics.last_llm_total_ms),
                       optional_int(metrics.last_tts_first_audio_ms), optional_int(metrics.last_total_ms),
                       format_db_time(utc_now()), id_key(conversation_id)});
  // exec returns the number of changed rows; zero means no conversation has this id.
  if (update.exec() == 0) throw NotFoundError("Conversation not found");
  scope.commit();
}

Json merge_conversation_metadata(UnitOfWork& work, std::string_view conversation_id, const Json& patch) {
  const std::string id = id_key(conversation_id);
  auto& db = work.db();
  WriteScope scope(work);
  SQLite::Statement read(db, "SELECT metadata_json FROM conversation WHERE id = ?");
  read.bind(1, id);
  if (!read.executeStep()) throw NotFoundError("Conversation not found");
  Json document = parse_json_or(read.getColumn(0).getString(), Json::object());
  // Resetting ends the SELECT before the UPDATE runs on the same connection.
  read.reset();
  merge_metadata(document, patch);
  SQLite::Statement write(db, "UPDATE conversation SET metadata_json = ?, updated_at = ? WHERE id = ?");
  bind_params(write, {dump_json(document), format_db_time(utc_now()), id});
  write.exec();
  scope.commit();
  return document;
}

}  // namespace ombrix
