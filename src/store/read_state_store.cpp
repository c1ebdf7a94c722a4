#include "store/read_state_store.hpp"

#include "common/uuid.hpp"
#include "store/record_sql.hpp"

#include <algorithm>

namespace ombrix {

namespace {

// Ids per query, well below SQLite's limit on bound parameters.
constexpr std::size_t kIdsPerQuery = 500;

}  // namespace

ConversationReadState mark_conversation_read(UnitOfWork& work, std::string_view conversation_id,
                                             std::string_view viewer_id, const std::optional<UtcTime>& read_at) {
  const UtcTime at = read_at.value_or(utc_now());
  const std::string id = id_key(conversation_id);
  auto& db = work.db();
  WriteScope scope(work);
  auto state = select_first<ConversationReadState>(db, "WHERE conversation_id = ? AND viewer_id = ?",
                                                   {id, std::string(viewer_id)});
  if (state) {
    state->last_read_at = at;
    state->updated_at = at;
    update_record(work, *state);
  } else {
    state = ConversationReadState{new_uuid_hex(), id, std::string(viewer_id), at, at};
    insert_record(work, *state);
  }
  scope.commit();
  return *state;
}

std::map<std::string, std::int64_t> count_unread_by_conversation(UnitOfWork& work,
                                                                 const std::vector<std::string>& conversation_ids,
                                                                 std::string_view viewer_id) {
  std::map<std::string, std::int64_t> counts;
  for (std::size_t start = 0; start < conversation_ids.size(); start += kIdsPerQuery) {
    const std::size_t end = std::min(conversation_ids.size(), start + kIdsPerQuery);
    SqlParams params{std::string(viewer_id)};
    std::string marks;
    for (std::size_t i = start; i < end; ++i) {
      marks += i == start ? "?" : ", ?";
      params.emplace_back(id_key(conversation_ids[i]));
    }
    SQLite::Statement query(work.db(),
                            "SELECT m.conversation_id, COUNT(*) FROM conversationmessage AS m "
                            "LEFT JOIN conversationreadstate AS r "
                            "ON r.conversation_id = m.conversation_id AND r.viewer_id = ?1 "
                            "WHERE m.conversation_id IN (" + marks + ") AND m.role IN ('user', 'assistant') "
                            "AND (r.last_read_at IS NULL OR m.created_at > r.last_read_at) "
                            "GROUP BY m.conversation_id");
    bind_params(query, params);
    while (query.executeStep()) counts[query.getColumn(0).getString()] = query.getColumn(1).getInt64();
  }
  return counts;
}

}  // namespace ombrix
