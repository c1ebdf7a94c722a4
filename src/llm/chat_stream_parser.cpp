/*
 * Turns the lines of a chat-completions event stream into reply text and tool calls. feed_line
 * strips each `data:` line and hands decoded objects to feed_chunk. feed_chunk appends text
 * fragments to the caller's string and merges tool-call fragments into a map keyed by index.
 * tool_calls reads that map once the stream has ended, and the injected clock stamps each call
 * when its first fragment arrives.
 */
#include "llm/chat_stream_parser.hpp"

#include "common/text.hpp"
#include "common/time.hpp"

#include <charconv>
#include <cmath>

namespace ombrix::llm {

namespace {

const std::string* non_empty_text(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

// Examples: 2.7 gives 2, true gives 1 and " +3 " gives 3. "3x", an out-of-range string and an
// absent index all give 0, so such fragments merge into call 0.
long long tool_call_index(const Json& entry) {
  const auto it = entry.find("index");
  if (it == entry.end()) return 0;
  const Json& v = *it;
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The 9e18 bound keeps the cast inside the range of long long; NaN and infinities give 0.
    return std::isfinite(d) && std::fabs(d) < 9e18 ? static_cast<long long>(d) : 0;
  }
  if (v.is_string()) {
    std::string text = trim_ascii(v.get_ref<const std::string&>());
    if (!text.empty() && text.front() == '+') text.erase(0, 1);
    long long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return n;
  }
  return 0;
}

ChatStreamParser::ChatStreamParser(std::function<double()> clock)
    : clock_(clock ? std::move(clock) : std::function<double()>(unix_seconds_now)) {}

bool ChatStreamParser::feed_line(std::string_view raw, std::string& text) {
  const std::string line = utf8_trim(raw);
  if (line.empty() || !line.starts_with("data:")) return true;
  const std::string data = utf8_trim(std::string_view(line).substr(5));
  if (data.empty()) return true;
  // Only `[DONE]` stops the caller's loop; every other line, including unparseable JSON, returns
  // true.
  if (data == "[DONE]") return false;
  const auto chunk = parse_json(data);
  if (chunk && chunk->is_object()) feed_chunk(*chunk, text);
  return true;
}

void ChatStreamParser::feed_chunk(const Json& chunk, std::string& text) {
  const auto choices = chunk.find("choices");
  if (choices == chunk.end() || !choices->is_array() || choices->empty() || !choices->front().is_object()) return;
  const Json& choice = choices->front();
  const auto delta_it = choice.find("delta");
  if (delta_it == choice.end() || !delta_it->is_object()) return;
  const Json& delta = *delta_it;

  if (const auto* content = non_empty_text(delta, "content")) text += *content;

  const auto calls = delta.find("tool_calls");
  if (calls == delta.end() || !calls->is_array()) return;
  for (const auto& entry : *calls) {
    if (!entry.is_object()) continue;
    const long long index = tool_call_index(entry);
    // A fragment with a new index opens a call even when it carries no function part, so that call
    // still appears in tool_calls.
    auto [it, created] = pending_.try_emplace(index);
    if (created) it->second.first_seen = clock_();
    const auto function = entry.find("function");
    if (function == entry.end() || !function->is_object()) continue;
    // A later non-empty name replaces the earlier one, while argument fragments are appended in
    // arrival order.
    if (const auto* name = non_empty_text(*function, "name")) it->second.name = *name;
    if (const auto* args = non_empty_text(*function, "arguments")) {
      it->second.arguments += *args;
      it->second.has_arguments = true;
    }
  }
}

std::vector<ToolCall> ChatStreamParser::tool_calls() const {
  std::vector<ToolCall> out;
  out.reserve(pending_.size());
  for (const auto& [index, call] : pending_) {
    // std::map iterates its keys in ascending order, so a negative index comes out before index 0.
    out.push_back(ToolCall{call.name.empty() ? std::string("set_metadata") : call.name,
                           call.has_arguments ? call.arguments : std::string("{}"), call.first_seen});
  }
  return out;
}

}  // namespace ombrix::llm
