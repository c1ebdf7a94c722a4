#pragma once
// The chat-completions server-sent event stream: `data: <json>` lines whose
// first choice carries text fragments and tool-call fragments keyed by index.
// Tool calls are assembled from their fragments and handed out when the stream
// ends, in ascending index order.
#include "llm/types.hpp"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::llm {

class ChatStreamParser {
 public:
  // `clock` gives wall-clock seconds, recorded when a call is first seen.
  explicit ChatStreamParser(std::function<double()> clock = {});

  // Feeds one body line. A text fragment it carries is appended to `text`.
  // Returns false when the line ends the stream (`data: [DONE]`). Lines that
  // are not `data:` lines or not JSON are skipped.
  bool feed_line(std::string_view line, std::string& text);
  // Feeds one parsed chunk object, as feed_line does after decoding.
  void feed_chunk(const Json& chunk, std::string& text);

  bool has_tool_calls() const { return !pending_.empty(); }
  // The assembled calls in ascending index order: unnamed ones are called
  // `set_metadata`, ones without argument fragments get `{}`.
  std::vector<ToolCall> tool_calls() const;

 private:
  struct Pending {
    std::string name;
    std::string arguments;
    bool has_arguments = false;
    double first_seen = 0;
  };
  std::function<double()> clock_;
  std::map<long long, Pending> pending_;
};

// The `index` of a tool-call fragment: an integer, or text or a number that
// converts to one; anything else counts as 0.
long long tool_call_index(const Json& entry);

}  // namespace ombrix::llm
