/*
 * Checks parse_text_tool_call, which pulls a tool call written as JSON text out of a reply and
 * returns its name and compact arguments, or nothing when the text is not a call. Accepted cases
 * cover a Tool event prefix in any letter case, code fences, a one-element array, a padded name,
 * braces inside strings or after the fence, and raw non-ASCII text.
 */
#include "llm/text_tool_calls.hpp"

#include <gtest/gtest.h>

using namespace ombrix;
using namespace ombrix::llm;

TEST(TextToolCalls, RecognisesCallsWrittenAsText) {
  const struct {
    const char* text;
    const char* name;
    const char* arguments;
  } cases[] = {
      {R"({"tool": "set_metadata", "arguments": {"city": "Oslo"}})", "set_metadata", R"({"city":"Oslo"})"},
      {"  Tool event: {\"tool\": \"set_metadata\", \"arguments\": {\"n\": 1}}\n", "set_metadata", R"({"n":1})"},
      {R"(TOOL EVENT:{"tool":" save ","arguments":{}})", "save", "{}"},
      {"```json\n{\"tool\": \"set_metadata\", \"arguments\": {\"a\": [1, 2]}}\n```", "set_metadata", R"({"a":[1,2]})"},
      {"```\n{\"tool\": \"x\", \"arguments\": {}}\n```\ntrailing words", "x", "{}"},
      {"Tool event: ```json\n{\"tool\": \"x\", \"arguments\": {\"k\": \"v\"}}\n```", "x", R"({"k":"v"})"},
      {"[{\"tool\": \"x\", \"arguments\": {}}]", "x", "{}"},
      // Braces after the fenced block do not spoil it.
      {"tool event: ```json\n{\"tool\": \"x\", \"arguments\": {}}\n```\nSee {docs}.", "x", "{}"},
      {"Sure! {\"tool\": \"x\", \"arguments\": {\"note\": \"a } b\"}} Done.", "x", R"({"note":"a } b"})"},
      // Non-ASCII arguments are kept as written, not escaped.
      {R"({"tool": "x", "arguments": {"city": "Tromsø \u00e6"}})", "x", R"({"city":"Tromsø æ"})"},
  };
  for (const auto& c : cases) {
    const auto call = parse_text_tool_call(c.text);
    // ASSERT ends the test on a miss, before call is dereferenced below.
    ASSERT_TRUE(call) << c.text;
    EXPECT_EQ(call->name, c.name) << c.text;
    // Arguments come back re-serialised without spaces, so {"city": "Oslo"} becomes
    // {"city":"Oslo"}.
    EXPECT_EQ(call->arguments_json, c.arguments) << c.text;
  }
}

TEST(TextToolCalls, LeavesOrdinaryTextAlone) {
  const char* cases[] = {
      "",
      "   ",
      "The weather in Oslo is mild.",
      // Arguments written as a string are not a call: the reply is text.
      R"({"tool": "set_metadata", "arguments": "{\"city\": \"Oslo\"}"})",
      R"({"tool": "", "arguments": {}})",
      R"({"tool": 5, "arguments": {}})",
      R"({"arguments": {}})",
      R"({"tool": "x"})",
      R"({"tool": "x", "arguments": {}, )",
      "} backwards {",
      "Tool event: nothing here",
      "```json\n{\"tool\": \"x\", \"arguments\": \"text\"}\n```",
  };
  // Rejected: blank text, arguments that are not an object, an empty or non-string tool, a missing
  // key, unfinished JSON and braces in the wrong order.
  for (const char* text : cases) EXPECT_FALSE(parse_text_tool_call(text)) << text;
}
