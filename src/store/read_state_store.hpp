#pragma once
// Per-viewer read markers of conversations and the unread counts they give.
#include "store/engine.hpp"
#include "store/records.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// The viewer's marker, created or moved so that last_read_at = updated_at =
// `read_at` (now when absent).
ConversationReadState mark_conversation_read(UnitOfWork& work, std::string_view conversation_id,
                                             std::string_view viewer_id,
                                             const std::optional<UtcTime>& read_at = std::nullopt);

// Conversation id → number of its `user` and `assistant` messages created after
// the viewer's last_read_at (all of them without a marker). Conversations with
// nothing unread are missing.
std::map<std::string, std::int64_t> count_unread_by_conversation(UnitOfWork& work,
                                                                 const std::vector<std::string>& conversation_ids,
                                                                 std::string_view viewer_id);

}  // namespace ombrix
