#pragma once
// Store operations on conversation messages, and the preview rule that keeps a
// conversation's last-message summary.
#include "store/engine.hpp"
#include "store/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// Whitespace runs collapsed to one space and both ends trimmed; at most 200
// characters, a longer text cut to 197 followed by `...`.
std::string message_preview(std::string_view content);

struct MessageOptions {
  std::optional<std::string> sender_bot_id;
  std::optional<std::string> sender_name;
  std::optional<std::string> citations_json;  // absent or empty stores `[]`
};

// Inserts the message (created_at = now) and, when the conversation exists,
// touches it: a `user` or `assistant` message also becomes its last message
// (time and preview); any other role only moves updated_at. One commit.
ConversationMessage add_message(UnitOfWork& work, std::string_view conversation_id, std::string_view role,
                                std::string_view content, const MessageOptions& options = {});

// The same, storing the per-message figures. The conversation's running totals
// are not changed here (see update_conversation_metrics).
ConversationMessage add_message_with_metrics(UnitOfWork& work, std::string_view conversation_id,
                                             std::string_view role, std::string_view content,
                                             const MessageMetrics& metrics, const MessageOptions& options = {});

// Oldest `created_at` first.
std::vector<ConversationMessage> list_messages(UnitOfWork& work, std::string_view conversation_id);

// A page of a conversation's messages around a cursor. The pair (created_at,
// id) of a message a client already holds is the cursor: the id breaks ties
// between messages created at the same instant, so none is skipped or repeated.
struct MessagePageQuery {
  std::optional<UtcTime> since;          // created after it ...
  std::optional<std::string> since_id;   // ... or exactly at it with a greater id
  std::optional<UtcTime> before;         // created before it ...
  std::optional<std::string> before_id;  // ... or exactly at it with a smaller id
  bool newest_first = false;             // (created_at, id) descending instead of ascending
  bool include_tools = false;            // `tool` messages are left out otherwise
  std::int64_t limit = 200;
};

std::vector<ConversationMessage> list_message_page(UnitOfWork& work, std::string_view conversation_id,
                                                   const MessagePageQuery& query);

}  // namespace ombrix
