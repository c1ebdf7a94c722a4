#pragma once
// Tool calls that a local model writes as text instead of using the protocol's
// tool-call fields: a JSON object `{"tool": <name>, "arguments": {...}}`, bare,
// after a "Tool event:" prefix (models imitate those lines of the history), or
// inside a fenced code block.
#include "llm/types.hpp"

#include <optional>
#include <string_view>

namespace ombrix::llm {

// The call written in `text`, or nullopt when the text is not one. Arguments
// that are not a JSON object (a string, say) mean the text is ordinary text.
std::optional<ToolCall> parse_text_tool_call(std::string_view text);

}  // namespace ombrix::llm
