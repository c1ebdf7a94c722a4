#pragma once
// The records that flow between the model clients and their callers: input
// messages, requested tool calls, web citations and stream items.
#include "common/json.hpp"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ombrix::llm {

struct Message {
  std::string role;  // system, user or assistant
  std::string content;
};

struct ToolCall {
  std::string name;
  std::string arguments_json;  // exactly as the model produced it, not validated
  // Wall-clock seconds when the stream first showed this call; callers use it
  // as the time to first token of a reply that is only a tool call.
  std::optional<double> first_event_ts;
  bool operator==(const ToolCall&) const = default;
};

struct Citation {
  std::string url;
  std::optional<std::string> title;
  std::optional<long long> start_index;
  std::optional<long long> end_index;
  bool operator==(const Citation&) const = default;
  auto operator<=>(const Citation&) const = default;
};

// {"url", "title", "start_index", "end_index"}, nulls for missing values.
Json citation_to_json(const Citation& citation);

// New citations seen in a stream: never empty, none repeated within the stream.
struct CitationEvent {
  std::vector<Citation> citations;
  bool operator==(const CitationEvent&) const = default;
};

struct TextDelta {
  std::string text;  // never empty
  bool operator==(const TextDelta&) const = default;
};

using StreamItem = std::variant<TextDelta, ToolCall, CitationEvent>;

// Receives stream items as they arrive; returning false stops the stream.
using StreamSink = std::function<bool(StreamItem&&)>;
using TextSink = std::function<bool(std::string_view)>;

// A failed model call, carrying the provider's explanation. `status` is the
// HTTP status when the provider answered with one, else 0.
class LLMError : public std::runtime_error {
 public:
  explicit LLMError(const std::string& message, long status = 0) : std::runtime_error(message), status_(status) {}
  long status() const { return status_; }

 private:
  long status_;
};

}  // namespace ombrix::llm
