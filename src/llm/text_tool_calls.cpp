#include "llm/text_tool_calls.hpp"

#include "common/text.hpp"

#include <string>

namespace ombrix::llm {

namespace {

constexpr std::string_view kToolEventPrefix = "tool event:";
constexpr std::string_view kFence = "```";

// The content of a leading fenced block (with any language word after the
// opening marker), or the text unchanged when it is not one.
std::string unfence(std::string text) {
  if (!text.starts_with(kFence)) return text;
  const auto open_end = kFence.size();
  const auto close = text.find(kFence, open_end);
  // Splitting at every marker gives at least three pieces only when a closing
  // marker exists; the second piece is what lies between the first two.
  if (close == std::string::npos) return text;
  return utf8_trim(std::string_view(text).substr(open_end, close - open_end));
}

}  // namespace

std::optional<ToolCall> parse_text_tool_call(std::string_view raw) {
  std::string text = utf8_trim(raw);
  if (text.empty()) return std::nullopt;
  if (istarts_with(text, kToolEventPrefix)) text = utf8_trim(std::string_view(text).substr(kToolEventPrefix.size()));
  text = unfence(std::move(text));

  const auto open = text.find('{');
  const auto close = text.rfind('}');
  if (open != std::string::npos && close != std::string::npos) {
    text = close >= open ? text.substr(open, close - open + 1) : std::string();
  }
  if (text.empty() || text.front() != '{' || text.back() != '}') return std::nullopt;

  const auto doc = parse_json(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto tool = doc->find("tool");
  const auto arguments = doc->find("arguments");
  if (tool == doc->end() || !tool->is_string() || tool->get_ref<const std::string&>().empty()) return std::nullopt;
  if (arguments == doc->end() || !arguments->is_object()) return std::nullopt;
  return ToolCall{utf8_trim(tool->get_ref<const std::string&>()), dump_json(*arguments), std::nullopt};
}

}  // namespace ombrix::llm
