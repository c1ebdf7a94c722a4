/*
 * Tests two helpers for chat-completions requests: chat_completions_payload, which turns messages
 * and a loose tool list into the JSON request body, and chat_completion_text, which pulls the
 * reply text out of a response body. The payload must match in both value and key order, since the
 * serialized text is what gets sent.
 */
#include "llm/chat_completions_request.hpp"

#include <gtest/gtest.h>

using namespace ombrix;
using namespace ombrix::llm;

// Messages with empty content are dropped and non-ASCII text passes untouched. Only function tools
// with a non-empty name convert, and they are wrapped under "function". Descriptions are trimmed
// and default to "". Missing or empty parameters become an empty object schema. Other tool types
// and non-object entries are skipped.
TEST(ChatCompletionsRequest, ConvertsMessagesAndOnlyNamedFunctionTools) {
  const std::vector<Message> messages = {{"system", "Be brief."}, {"assistant", ""}, {"user", "Hï"}};
  const Json tools = Json::parse(R"([
    {"type": "web_search"},
    {"type": "function", "name": "get_weather", "description": "  Weather now. ",
     "parameters": {"type": "object", "properties": {"city": {"type": "string"}}}},
    {"type": "function", "name": "set_metadata"},
    {"type": "function", "name": "", "description": "nameless"},
    {"type": "function", "description": "no name"},
    "not an object",
    {"type": "function", "name": "empty_params", "parameters": {}}
  ])");
  // Keys are laid out as model, messages, tools, stream, the order the dump comparison below
  // requires.
  const Json expected = Json::parse(R"({"model": "m-1",
    "messages": [{"role": "system", "content": "Be brief."}, {"role": "user", "content": "Hï"}],
    "tools": [
      {"type": "function", "function": {"name": "get_weather", "description": "Weather now.",
        "parameters": {"type": "object", "properties": {"city": {"type": "string"}}}}},
      {"type": "function", "function": {"name": "set_metadata", "description": "",
        "parameters": {"type": "object", "properties": {}}}},
      {"type": "function", "function": {"name": "empty_params", "description": "",
        "parameters": {"type": "object", "properties": {}}}}
    ],
    "stream": true})");
  const Json payload = chat_completions_payload("m-1", messages, tools, true);
  EXPECT_EQ(payload, expected);
  // Key order is part of what the server receives.
  EXPECT_EQ(dump_json(payload), dump_json(expected));
}

// A null value, an empty array, a list with nothing convertible and a plain object all leave out
// the tools key. stream=false leaves out "stream" entirely instead of sending false.
TEST(ChatCompletionsRequest, SendsNoToolsFieldWhenNothingConverts) {
  const std::vector<Message> messages = {{"user", "Hi"}};
  for (const Json& tools : {Json(), Json::array(), Json::parse(R"([{"type": "web_search"}])"), Json::object()}) {
    const Json payload = chat_completions_payload("m", messages, tools, false);
    EXPECT_FALSE(payload.contains("tools")) << tools;
    EXPECT_FALSE(payload.contains("stream")) << tools;
  }
}

// Only the first choice is read and its content is trimmed. Missing or empty choices, null or
// absent content, and whitespace-only content all give "".
TEST(ChatCompletionsRequest, ReadsTheFirstChoiceText) {
  const struct {
    const char* body;
    const char* text;
  } cases[] = {
      {R"({"choices": [{"message": {"content": "  Hello.\n"}}, {"message": {"content": "other"}}]})", "Hello."},
      {R"({"choices": []})", ""},
      {R"({})", ""},
      {R"({"choices": [{"message": {"content": null}}]})", ""},
      {R"({"choices": [{"message": {"role": "assistant"}}]})", ""},
      {R"({"choices": [{"message": {"content": " \t "}}]})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(chat_completion_text(Json::parse(c.body)), c.text) << c.body;
}
