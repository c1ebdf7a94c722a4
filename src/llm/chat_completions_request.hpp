#pragma once
// Chat-completions request bodies built from the system's messages and
// Responses-style tool definitions, and the text of a non-streamed answer.
#include "llm/types.hpp"

#include <string>
#include <vector>

namespace ombrix::llm {

// `{"role", "content"}` per message with content, in order.
Json chat_messages(const std::vector<Message>& messages);

// The function tools of a Responses-style list in chat-completions form:
// `{"type": "function", "function": {"name", "description", "parameters"}}`.
// Hosted tools and entries without a name are dropped; the result may be empty.
Json chat_tools(const Json& responses_tools);

// `{"model", "messages"}`, plus `tools` when any converts, plus `"stream": true`.
Json chat_completions_payload(const std::string& model, const std::vector<Message>& messages,
                              const Json& responses_tools, bool stream);

// The first choice's `message.content`, trimmed; empty when there is none.
std::string chat_completion_text(const Json& response);

}  // namespace ombrix::llm
