#pragma once
// The JSON shapes of a conversation and of its messages as the studio's
// conversation browser reads them.
#include "common/json.hpp"
#include "store/records.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace ombrix::web {

// A row of the conversation list; `bot_name` is null when the bot is gone.
Json conversation_list_item(const Conversation& conversation, const std::optional<std::string>& bot_name,
                            std::int64_t unread_count);

// The list item's keys plus the group fields after `metadata_json`.
Json conversation_detail(const Conversation& conversation, const std::string& bot_name, std::int64_t unread_count);

// A `tool` message also shows its stored call or result document.
Json message_to_dict(const ConversationMessage& message);

}  // namespace ombrix::web
