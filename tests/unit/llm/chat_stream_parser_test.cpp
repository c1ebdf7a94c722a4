/*
 * Tests ChatStreamParser, which takes one server-sent-events line per feed_line call and appends
 * content deltas to the caller's string. It collects tool-call fragments by index until feed_line
 * returns false at [DONE], and tool_calls() then returns the assembled calls sorted by index. An
 * injected clock stamps each call when its index first appears.
 */
#include "llm/chat_stream_parser.hpp"

#include <gtest/gtest.h>

using namespace ombrix;
using namespace ombrix::llm;

namespace {

// Feeds lines until the parser reports the end; returns the joined text and
// how many lines were consumed.
std::pair<std::string, std::size_t> feed(ChatStreamParser& parser, const std::vector<std::string>& lines) {
  // used is incremented before feeding, so the [DONE] line counts as consumed and lines after it
  // are never fed.
  std::string text;
  std::size_t used = 0;
  for (const auto& line : lines) {
    ++used;
    if (!parser.feed_line(line, text)) break;
  }
  return {text, used};
}

// Wraps one tool-call fragment in a data line holding a single choice delta.
std::string tool_line(const std::string& call_json) {
  return R"(data: {"choices":[{"delta":{"tool_calls":[)" + call_json + "]}}]}";
}

}  // namespace

// Surrounding spaces are trimmed and "data:" works with or without a space. Comments, other
// fields, bad JSON, empty choices and empty or null content add nothing, and only the first choice
// is read. [DONE] is the 12th line, hence used == 12 and "after done" is never read.
TEST(ChatStreamParser, SkipsWhatIsNotADataChunkAndStopsAtDone) {
  ChatStreamParser parser;
  const auto [text, used] = feed(parser, {
      "",
      ": keep-alive",
      "event: message",
      R"(  data: {"choices":[{"delta":{"content":"Hel"}}]}  )",
      "data:",
      "data: not json",
      R"(data: {"id":"no choices"})",
      R"(data: {"choices":[]})",
      R"(data: {"choices":[{"delta":{"content":""}}]})",
      R"(data: {"choices":[{"delta":{"content":null}}]})",
      R"(data:{"choices":[{"delta":{"content":"lo"}},{"delta":{"content":"IGNORED"}}]})",
      "data: [DONE]",
      R"(data: {"choices":[{"delta":{"content":"after done"}}]})",
  });
  EXPECT_EQ(text, "Hello");
  EXPECT_EQ(used, 12u);
  EXPECT_FALSE(parser.has_tool_calls());
  EXPECT_TRUE(parser.tool_calls().empty());
}

TEST(ChatStreamParser, AssemblesToolCallsByIndexInAscendingOrder) {
  double now = 100;
  // The clock returns 101, 102, ... on each call. It is called only when a new index appears, so
  // index 1 gets 101, index 0 102, index 2 103 and index 3 104, no matter how many fragments
  // follow.
  ChatStreamParser parser([&] { return now += 1; });
  const auto [text, used] = feed(parser, {
      tool_line(R"({"index":1,"function":{"name":"second","arguments":"{\"b\":"}})"),
      tool_line(R"({"index":0,"function":{"arguments":"{\"a\""}})"),
      tool_line(R"({"index":1,"function":{"arguments":"2}"}})"),
      tool_line(R"({"index":0,"function":{"name":"first","arguments":":1}"}})"),
      tool_line(R"({"index":2})"),
      tool_line(R"({"index":3,"function":{"name":"no_args","arguments":""}})"),
  });
  EXPECT_EQ(text, "");
  const auto calls = parser.tool_calls();
  ASSERT_EQ(calls.size(), 4u);
  // Index 0 receives its name on a later fragment, and the name still applies. Arguments are
  // joined in arrival order for each index.
  EXPECT_EQ(calls[0], (ToolCall{"first", R"({"a":1})", 102.0}));
  EXPECT_EQ(calls[1], (ToolCall{"second", R"({"b":2})", 101.0}));
  // An index with no function fields falls back to the name set_metadata, and empty arguments
  // become "{}", as for index 3.
  EXPECT_EQ(calls[2], (ToolCall{"set_metadata", "{}", 103.0}));
  EXPECT_EQ(calls[3], (ToolCall{"no_args", "{}", 104.0}));
}

// One delta carrying both content and tool_calls feeds both. The tool entry has no index and is
// filed under 0.
TEST(ChatStreamParser, TextAndToolFragmentsInOneChunkAreBothKept) {
  ChatStreamParser parser;
  std::string text;
  parser.feed_line(R"(data: {"choices":[{"delta":{"content":"Saving.","tool_calls":[{"function":{"name":"save","arguments":"{}"}}]}}]})",
                   text);
  EXPECT_EQ(text, "Saving.");
  ASSERT_EQ(parser.tool_calls().size(), 1u);
  EXPECT_EQ(parser.tool_calls()[0].name, "save");
}

// tool_call_index keeps integers and whole-valued floats. It parses numeric strings after
// trimming, negatives included, and gives 0 for a missing, null, non-numeric or array index.
TEST(ChatStreamParser, IndexesThatAreNotIntegersFallBackOrConvert) {
  const struct {
    const char* entry;
    long long index;
  } cases[] = {
      {R"({})", 0},           {R"({"index": 3})", 3},      {R"({"index": "2"})", 2},
      {R"({"index": " 4 "})", 4}, {R"({"index": "x"})", 0}, {R"({"index": null})", 0},
      {R"({"index": 1.0})", 1}, {R"({"index": [1]})", 0},  {R"({"index": "-1"})", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_call_index(Json::parse(c.entry)), c.index) << c.entry;

  // A missing index and an explicit 0 are the same call.
  ChatStreamParser parser;
  feed(parser, {tool_line(R"({"function":{"name":"one","arguments":"{\"x\""}})"),
                tool_line(R"({"index":0,"function":{"arguments":":1}"}})")});
  ASSERT_EQ(parser.tool_calls().size(), 1u);
  EXPECT_EQ(parser.tool_calls()[0].arguments_json, R"({"x":1})");
}
