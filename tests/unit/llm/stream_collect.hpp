#pragma once
#include "llm/llm_client.hpp"

#include <string>
#include <vector>

namespace ombrix::llm {

// Runs a stream to its end or its error, keeping every item; the error text,
// empty when none.
inline std::string collect_stream(LLMClient& llm, const std::vector<Message>& messages, const Json& tools,
                                  std::vector<StreamItem>& items) {
  try {
    llm.stream_text_or_tool(messages, tools, [&](StreamItem&& item) {
      items.push_back(std::move(item));
      return true;
    });
  } catch (const LLMError& e) {
    return e.what();
  }
  return {};
}

}  // namespace ombrix::llm
