#pragma once
// Turning a bot's stored HTTP integration tool into the definition the model sees.
#include "common/json.hpp"
#include "store/records.hpp"

#include <cstdint>

namespace ombrix {

// Bounds of the `max_items` argument offered to paginated tools.
inline constexpr std::int64_t kDefaultMaxItemsCap = 5000;
inline constexpr std::int64_t kMaxItemsCapLimit = 50000;

// The function-tool definition of one integration tool. Its parameters hold
// `wait_reply`, `args` (the tool's argument schema, demanding its required
// names) and, unless the tool answers through the codex agent, `next_reply`.
// In codex mode `args` also asks for the intent of the call. A tool that
// paginates offers `max_items`. The stored description is trimmed and followed
// by a note on how the tool answers.
Json integration_tool_def(const IntegrationTool& tool);

}  // namespace ombrix
