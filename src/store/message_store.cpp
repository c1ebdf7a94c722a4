#include "store/message_store.hpp"

#include "common/text.hpp"
#include "common/uuid.hpp"
#include "store/record_sql.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace ombrix {

namespace {

constexpr std::size_t kPreviewChars = 200;
constexpr std::size_t kPreviewCutChars = 197;

bool is_space_char(std::string_view character) { return utf8_trim(character).empty(); }

ConversationMessage store_message(UnitOfWork& work, ConversationMessage message) {
  message.id = new_uuid_hex();
  message.created_at = utc_now();
  if (message.citations_json.empty()) message.citations_json = "[]";
  const bool summarised = message.role == "user" || message.role == "assistant";

  WriteScope scope(work);
  insert_record(work, message);
  // A missing conversation simply matches no row here.
  if (summarised) {
    static const std::string sql =
        "UPDATE conversation SET updated_at = ?, last_message_at = ?, last_message_preview = ? WHERE id = ?";
    auto touch = work.cached(sql);
    touch->bind(1, format_db_time(utc_now()));
    touch->bind(2, format_db_time(message.created_at));
    touch->bind(3, message_preview(message.content));
    touch->bindNoCopy(4, message.conversation_id);
    touch->exec();
  } else {
    static const std::string sql = "UPDATE conversation SET updated_at = ? WHERE id = ?";
    auto touch = work.cached(sql);
    touch->bind(1, format_db_time(utc_now()));
    touch->bindNoCopy(2, message.conversation_id);
    touch->exec();
  }
  scope.commit();
  return message;
}

ConversationMessage base_message(std::string_view conversation_id, std::string_view role, std::string_view content,
                                 const MessageOptions& options) {
  ConversationMessage message;
  message.conversation_id = id_key(conversation_id);
  message.role = std::string(role);
  message.content = std::string(content);
  if (options.sender_bot_id) message.sender_bot_id = id_key(*options.sender_bot_id);
  message.sender_name = options.sender_name;
  message.citations_json = options.citations_json.value_or("");
  return message;
}

}  // namespace

std::string message_preview(std::string_view content) {
  // Collapse while copying, and stop as soon as the text is known to be longer
  // than a preview: a long message costs no more than a short one.
  std::string out;
  std::size_t chars = 0;
  std::size_t cut_bytes = 0;  // byte length of the first 197 characters
  auto append = [&](std::string_view piece) {
    if (chars == kPreviewChars) return false;  // a 201st character: too long
    out += piece;
    if (++chars == kPreviewCutChars) cut_bytes = out.size();
    return true;
  };
  bool pending_space = false;
  while (!content.empty()) {
    const std::string character = utf8_cut(content, 1);
    content.remove_prefix(character.size());
    if (is_space_char(character)) {
      pending_space = chars > 0;
      continue;
    }
    if ((pending_space && !append(" ")) || !append(character)) return out.substr(0, cut_bytes) + "...";
    pending_space = false;
  }
  return out;
}

ConversationMessage add_message(UnitOfWork& work, std::string_view conversation_id, std::string_view role,
                                std::string_view content, const MessageOptions& options) {
  return store_message(work, base_message(conversation_id, role, content, options));
}

ConversationMessage add_message_with_metrics(UnitOfWork& work, std::string_view conversation_id,
                                             std::string_view role, std::string_view content,
                                             const MessageMetrics& metrics, const MessageOptions& options) {
  ConversationMessage message = base_message(conversation_id, role, content, options);
  static_cast<MessageMetrics&>(message) = metrics;
  return store_message(work, std::move(message));
}

std::vector<ConversationMessage> list_messages(UnitOfWork& work, std::string_view conversation_id) {
  const std::string id = id_key(conversation_id);
  // The count and the rows from one snapshot (the caller's, when it has one).
  std::optional<DbTransaction> read;
  if (!work.in_transaction()) read.emplace(work.begin());
  // Long conversations are listed whole; counting first (from the index alone)
  // spares the result several regrowths of a multi-megabyte buffer.
  SQLite::Statement count(work.db(), "SELECT COUNT(*) FROM conversationmessage WHERE conversation_id = ?");
  count.bind(1, id);
  count.executeStep();
  const auto rows = static_cast<std::size_t>(count.getColumn(0).getInt64());
  // The conversation index yields rows in insertion (rowid) order with no
  // sorting; a stable sort on the time then gives `created_at, rowid` order,
  // at a fraction of what SQLite's sorter costs on whole rows.
  auto messages = select_records<ConversationMessage>(work.db(), "WHERE conversation_id = ? ORDER BY rowid", {id},
                                                      rows);
  if (read) read->commit();
  const auto by_time = [](const ConversationMessage& a, const ConversationMessage& b) {
    return a.created_at < b.created_at;
  };
  // Messages are nearly always inserted in time order: then there is nothing to move.
  if (!std::is_sorted(messages.begin(), messages.end(), by_time)) {
    std::stable_sort(messages.begin(), messages.end(), by_time);
  }
  return messages;
}

std::vector<ConversationMessage> list_message_page(UnitOfWork& work, std::string_view conversation_id,
                                                   const MessagePageQuery& query) {
  std::string tail = "WHERE conversation_id = ?";
  SqlParams params{id_key(conversation_id)};
  if (!query.include_tools) tail += " AND role <> 'tool'";
  // Stored times have one fixed-width text form, so comparing the texts
  // compares the instants.
  const auto bound = [&](const std::optional<UtcTime>& at, const std::optional<std::string>& id, const char* op) {
    if (!at) return;
    const std::string time = format_db_time(*at);
    if (id) {
      tail += fmt::format(" AND (created_at {0} ? OR (created_at = ? AND id {0} ?))", op);
      params.insert(params.end(), {time, time, id_key(*id)});
    } else {
      tail += fmt::format(" AND created_at {} ?", op);
      params.emplace_back(time);
    }
  };
  bound(query.since, query.since_id, ">");
  bound(query.before, query.before_id, "<");
  tail += query.newest_first ? " ORDER BY created_at DESC, id DESC" : " ORDER BY created_at ASC, id ASC";
  tail += " LIMIT ?";
  params.emplace_back(query.limit);
  return select_records<ConversationMessage>(work.db(), tail, params);
}

}  // namespace ombrix
