// The chat-completions clients against the fake provider over loopback HTTP.
#include "fakes/fake_provider.hpp"
#include "llm/openai_compat_llm.hpp"
#include "llm/openrouter_llm.hpp"
#include "stream_collect.hpp"

#include "support/scoped_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ombrix;
using namespace ombrix::llm;
using namespace ombrix::fake;
using std::chrono::milliseconds;

namespace {

// The variables the OpenRouter client reads for its key, base URL and extra headers. SetUp clears
// each one, so values from the shell running the tests cannot change the defaults or the
// missing-key error checked below.
constexpr const char* kEnvNames[] = {"OPENROUTER_API_KEY", "OPENROUTER_BASE_URL", "OPENROUTER_REFERER",
                                     "OPENROUTER_TITLE"};

// Pairs a FakeProvider answering over loopback HTTP with a ScopedEnv. Tests build their clients
// through openrouter() and local(), so every request lands on the fake and can be read back with
// requests_to().
class ChatClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kEnvNames) env.unset(name);
  }

  OpenRouterLLM openrouter() {
    return OpenRouterLLM("or/model", {.api_key = "sk-or-key", .base_url = fake.openrouter_base_url()});
  }
  // No key is given here, which is why the local tests expect no Authorization header at all.
  OpenAICompatLLM local() { return OpenAICompatLLM("local-model", fake.base_url()); }

  static inline const std::vector<Message> kMessages = {{"system", "Be brief."}, {"user", "Hi"}};
  // A single named function tool. The local client needs a non-empty tool list before it holds
  // text back and looks for calls written as text.
  static inline const Json kTools = Json::parse(R"([{"type": "function", "name": "set_metadata"}])");

  FakeProvider fake;
  test::ScopedEnv env;  // restores the variables after the test
};

// std::get throws std::bad_variant_access when the item is a ToolCall, so calling this on the
// wrong item fails the test instead of reading garbage.
std::string text_of(const StreamItem& item) { return std::get<TextDelta>(item).text; }

}  // namespace

TEST_F(ChatClientsTest, BaseUrlRules) {
  const struct {
    const char* given;
    const char* expected;
  } local_cases[] = {
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/v1"},
      {" http://127.0.0.1:8080/v1 ", "http://127.0.0.1:8080/v1"},
      {"http://127.0.0.1:8080/v1/", "http://127.0.0.1:8080/v1"},
      {"http://h/api", "http://h/api/v1"},
  };
  for (const auto& c : local_cases) EXPECT_EQ(local_llm_base_url(c.given), c.expected) << c.given;
  // A base made only of whitespace trims to nothing and is refused in the constructor, before any
  // request is made.
  try {
    OpenAICompatLLM("m", "   ");
    ADD_FAILURE() << "an empty base was accepted";
  } catch (const LLMError& e) {
    EXPECT_STREQ(e.what(), "No base_url provided for local LLM.");
  }

  // With the variable cleared in SetUp, the built-in default is returned.
  EXPECT_EQ(openrouter_base_url(), "https://openrouter.ai/api/v1");
  setenv("OPENROUTER_BASE_URL", " http://env.example/api/v1// ", 1);
  EXPECT_EQ(openrouter_base_url(), "http://env.example/api/v1");
  // An explicit argument wins over the environment value set just above, and is trimmed the same
  // way.
  EXPECT_EQ(openrouter_base_url("http://given.example/api/v1/"), "http://given.example/api/v1");
}

TEST_F(ChatClientsTest, OpenRouterKeyAndHeadersComeFromOptionsThenEnvironment) {
  try {
    // No options and no OPENROUTER_API_KEY: the constructor throws with the exact message below.
    OpenRouterLLM("m");
    ADD_FAILURE() << "constructed without a key";
  } catch (const LLMError& e) {
    EXPECT_STREQ(e.what(), "No OpenRouter API key found (set OPENROUTER_API_KEY or configure a bot key).");
  }

  setenv("OPENROUTER_API_KEY", "sk-env", 1);
  // The trailing "//" is stripped, so requests still reach /api/v1/chat/completions on the fake.
  setenv("OPENROUTER_BASE_URL", (fake.openrouter_base_url() + "//").c_str(), 1);
  setenv("OPENROUTER_REFERER", "https://env-referer.example", 1);
  setenv("OPENROUTER_TITLE", "   ", 1);
  // The model name is trimmed, as the next line checks.
  OpenRouterLLM from_env(" or/model ");
  EXPECT_EQ(from_env.model(), "or/model");
  // Nothing was enqueued, so the fake answers with its default completion, and complete_text
  // returns that text.
  EXPECT_EQ(from_env.complete_text(kMessages), "Hello from the fake provider.");

  // Key, referer and title come from the options and beat the environment. base_url is not given,
  // so the environment's base URL still applies and this request also reaches the fake.
  OpenRouterLLM given("or/model", {.api_key = "sk-given", .referer = "https://given.example", .title = "Ombrix"});
  given.complete_text(kMessages);

  // Requests are listed in arrival order, so index 0 is the environment-configured client and
  // index 1 is the one given options.
  const auto sent = fake.requests_to("/api/v1/chat/completions");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-env");
  EXPECT_EQ(sent[0].header("HTTP-Referer"), "https://env-referer.example");
  EXPECT_EQ(sent[0].header("X-Title"), "");  // blank after trimming: not sent
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer sk-given");
  EXPECT_EQ(sent[1].header("HTTP-Referer"), "https://given.example");
  EXPECT_EQ(sent[1].header("X-Title"), "Ombrix");
  // complete_text sends the payload built from the messages alone, with no tools and no stream
  // field.
  EXPECT_EQ(sent[1].json(), given.build_request_payload(kMessages));
}

// Content deltas go to the sink as they arrive, while tool-call fragments are gathered by index
// and handed out only after the stream ends, in ascending index order. Index 1 is named "lookup"
// and its arguments join to {"q":"x"}. Index 0 never gets a name and falls back to set_metadata.
TEST_F(ChatClientsTest, OpenRouterStreamsTextFirstAndToolCallsLast) {
  const Json tools = Json::parse(R"([{"type": "web_search"}, {"type": "function", "name": "lookup"}])");
  fake.enqueue("/api/v1/chat/completions",
               FakeReply::chat_chunks({chat::tool_chunk(1, "lookup", "{\"q\":"), chat::content_chunk("Let me "),
                                       chat::tool_chunk(0, "", "{}"), chat::tool_chunk(1, "", "\"x\"}"),
                                       chat::content_chunk("check.")}));
  auto llm = openrouter();
  std::vector<StreamItem> items;
  // collect_stream returns an empty string when the stream ends normally, and the error text
  // otherwise.
  EXPECT_EQ(collect_stream(llm, kMessages, tools, items), "");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(text_of(items[0]), "Let me ");
  EXPECT_EQ(text_of(items[1]), "check.");
  const auto& first = std::get<ToolCall>(items[2]);
  const auto& second = std::get<ToolCall>(items[3]);
  EXPECT_EQ(first.name, "set_metadata");  // index 0 never got a name
  EXPECT_EQ(first.arguments_json, "{}");
  EXPECT_EQ(second.name, "lookup");
  EXPECT_EQ(second.arguments_json, R"({"q":"x"})");
  ASSERT_TRUE(first.first_event_ts && second.first_event_ts);
  // first_event_ts is stamped when an index is first seen. Index 1's fragment came first, so its
  // stamp cannot be later than index 0's.
  EXPECT_LE(*second.first_event_ts, *first.first_event_ts);  // index 1 was seen first

  const auto sent = fake.requests_to("/api/v1/chat/completions");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(), llm.build_request_payload(kMessages, tools, true));
  EXPECT_EQ(sent[0].json()["tools"].size(), 1u);
}

// With no tools, text passes straight through, leading and trailing spaces included.
TEST_F(ChatClientsTest, LocalClientWithoutToolsStreamsTextAsItArrives) {
  fake.enqueue("/v1/chat/completions",
               FakeReply::chat_chunks({chat::content_chunk(" Hel"), chat::content_chunk("lo ")}, false));
  auto llm = local();
  std::vector<StreamItem> items;
  EXPECT_EQ(collect_stream(llm, kMessages, Json::array(), items), "");  // no [DONE]: still a normal end
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(text_of(items[0]), " Hel");
  EXPECT_EQ(text_of(items[1]), "lo ");

  const auto sent = fake.requests_to("/v1/chat/completions");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "");  // no key given, none sent
  // An empty array and a null tools value give the same payload, because neither yields a tools
  // field.
  EXPECT_EQ(sent[0].json(), llm.build_request_payload(kMessages, Json(), true));
}

// With tools, the local client buffers the whole reply and decides only at the end. The reply is
// either one JSON object with "tool" and an object "arguments", found after leading text or inside
// a fenced json block, or it is text. Text comes out trimmed, as a single delta.
TEST_F(ChatClientsTest, LocalClientWithToolsHoldsTextBackAndReadsCallsWrittenAsText) {
  // Seven-character chunks split the JSON across many deltas, so recognition only works on the
  // reassembled reply.
  const auto split = [](const std::string& text) {
    std::vector<Json> chunks;
    for (std::size_t i = 0; i < text.size(); i += 7) chunks.push_back(chat::content_chunk(text.substr(i, 7)));
    return chunks;
  };
  const struct {
    std::string reply;
    const char* call_name;  // null: the reply is text
    std::string expected;   // the call's arguments, or the single text delta
  } cases[] = {
      {"Tool event: {\"tool\": \"set_metadata\", \"arguments\": {\"city\": \"Oslo\"}}", "set_metadata",
       R"({"city":"Oslo"})"},
      {"{\"tool\": \"set_metadata\", \"arguments\": {\"n\": 2}}", "set_metadata", R"({"n":2})"},
      {"```json\n{\"tool\": \"set_metadata\", \"arguments\": {\"city\": \"Oslo\"}}\n```", "set_metadata",
       R"({"city":"Oslo"})"},
      {"  {\"tool\": \"set_metadata\", \"arguments\": \"{\\\"city\\\": \\\"Oslo\\\"}\"}\n", nullptr,
       R"({"tool": "set_metadata", "arguments": "{\"city\": \"Oslo\"}"})"},
      {"  The weather in Oslo is mild today.\n\n", nullptr, "The weather in Oslo is mild today."},
  };
  // One client serves every case. Each collect_stream consumes the reply enqueued just before it.
  auto llm = local();
  for (const auto& c : cases) {
    fake.enqueue("/v1/chat/completions", FakeReply::chat_chunks(split(c.reply)));
    std::vector<StreamItem> items;
    EXPECT_EQ(collect_stream(llm, kMessages, kTools, items), "") << c.reply;
    // Exactly one item either way: held-back text is never emitted next to a recognised call.
    ASSERT_EQ(items.size(), 1u) << c.reply;
    if (c.call_name) {
      const auto& call = std::get<ToolCall>(items[0]);
      EXPECT_EQ(call.name, c.call_name);
      EXPECT_EQ(call.arguments_json, c.expected);
      EXPECT_TRUE(call.first_event_ts.has_value());
    } else {
      EXPECT_EQ(text_of(items[0]), c.expected);
    }
  }

  // Protocol tool calls win: the held-back text is dropped.
  fake.enqueue("/v1/chat/completions",
               FakeReply::chat_chunks({chat::content_chunk("Saving that."), chat::tool_chunk(0, "set_metadata", "{\"a\":1}")}));
  std::vector<StreamItem> items;
  EXPECT_EQ(collect_stream(llm, kMessages, kTools, items), "");
  ASSERT_EQ(items.size(), 1u);
  // The expected value copies the item's own timestamp, so only the name and arguments are really
  // compared.
  EXPECT_EQ(std::get<ToolCall>(items[0]), (ToolCall{"set_metadata", R"({"a":1})", std::get<ToolCall>(items[0]).first_event_ts}));

  // Plain text streaming has nothing to hold back.
  fake.enqueue("/v1/chat/completions", FakeReply::chat_chunks(split("{\"tool\": \"x\", \"arguments\": {}}")));
  std::vector<std::string> texts;
  // stream_text does not look for written tool calls. The 30-character reply splits into 5 chunks
  // of 7, and each chunk is forwarded as is.
  llm.stream_text(kMessages, [&](std::string_view t) {
    texts.emplace_back(t);
    return true;
  });
  EXPECT_EQ(texts.size(), 5u);
}

// For both clients, and for both the plain and the streamed path, a non-2xx reply becomes an
// LLMError. Its text is "<client> error <status>: <body>" with the body kept verbatim, trailing
// newline included. status() returns the HTTP code, and the OpenRouter key inside a body is
// replaced with ***.
TEST_F(ChatClientsTest, ErrorStatusesCarryTheExactTexts) {
  auto router = openrouter();
  auto compat = local();
  const struct {
    LLMClient* llm;
    const char* path;
    int status;
    const char* body;
    const char* expected;
  } cases[] = {
      {&compat, "/v1/chat/completions", 500, "model crashed\n", "Local LLM error 500: model crashed\n"},
      {&compat, "/v1/chat/completions", 400, R"({"error":{"message":"bad"}})",
       R"(Local LLM error 400: {"error":{"message":"bad"}})"},
      {&router, "/api/v1/chat/completions", 429, "slow down", "OpenRouter error 429: slow down"},
      {&router, "/api/v1/chat/completions", 401, "key sk-or-key is wrong", "OpenRouter error 401: key *** is wrong"},
  };
  for (const auto& c : cases) {
    // Each case runs twice, first through complete_text and then streamed, so each pass enqueues
    // its own reply.
    for (int streamed = 0; streamed < 2; ++streamed) {
      fake.enqueue(c.path, FakeReply::text(c.status, c.body));
      std::string error;
      // status stays 0 when nothing is thrown, so the status check fails together with the message
      // check.
      long status = 0;
      try {
        if (streamed) {
          c.llm->stream_text_or_tool(kMessages, kTools, [](StreamItem&&) { return true; });
        } else {
          c.llm->complete_text(kMessages);
        }
      } catch (const LLMError& e) {
        error = e.what();
        status = e.status();
      }
      EXPECT_EQ(error, c.expected) << c.body << (streamed ? " streamed" : "");
      EXPECT_EQ(status, c.status);
    }
  }
}

// The connection closes after one content chunk and a half-written tool call, with no [DONE]. Text
// already delivered stays delivered, the unfinished call is dropped, and the error is prefixed
// "OpenRouter: ".
TEST_F(ChatClientsTest, DroppedConnectionMidStreamFailsAfterTheEarlierText) {
  fake.enqueue("/api/v1/chat/completions",
               FakeReply::chat_chunks({chat::content_chunk("Partial "), chat::tool_chunk(0, "lookup", "{")}, false)
                   .then_drop());
  auto llm = openrouter();
  std::vector<StreamItem> items;
  const std::string error = collect_stream(llm, kMessages, kTools, items);
  EXPECT_TRUE(error.starts_with("OpenRouter: ")) << error;
  ASSERT_EQ(items.size(), 1u);  // the half-assembled call is not handed out
  EXPECT_EQ(text_of(items[0]), "Partial ");
}

TEST_F(ChatClientsTest, SilenceLongerThanTheIdleLimitFailsTheStream) {
  fake.enqueue("/v1/chat/completions",
               FakeReply::chat_chunks({chat::content_chunk("Thinking")}, false).then_silence(milliseconds(2'000)));
  auto llm = local();
  // The 200 ms value is far below the fake's 2 000 ms pause, so the stream fails on idle time
  // after the first chunk instead of waiting for the pause to end.
  llm.set_limits({milliseconds(5'000), milliseconds(5'000), milliseconds(200)});
  std::vector<StreamItem> items;
  const std::string error = collect_stream(llm, kMessages, Json::array(), items);
  EXPECT_TRUE(error.starts_with("Local LLM: no data received")) << error;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(text_of(items[0]), "Thinking");
}

// The sink returns false on the first item. The client then stops reading, so "two" is never
// delivered and the buffered tool call is never handed out.
TEST_F(ChatClientsTest, StoppingTheSinkEndsTheStreamWithoutToolCalls) {
  fake.enqueue("/api/v1/chat/completions",
               FakeReply::chat_chunks({chat::content_chunk("one"), chat::content_chunk("two"),
                                       chat::tool_chunk(0, "lookup", "{}")}));
  auto llm = openrouter();
  std::vector<StreamItem> items;
  llm.stream_text_or_tool(kMessages, kTools, [&](StreamItem&& item) {
    items.push_back(std::move(item));
    return false;
  });
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(text_of(items[0]), "one");
}

TEST_F(ChatClientsTest, VisionIsNotOffered) {
  auto router = openrouter();
  auto compat = local();
  for (LLMClient* llm : {static_cast<LLMClient*>(&router), static_cast<LLMClient*>(&compat)}) {
    EXPECT_THROW(llm->complete_vision("What is this?", "data:image/png;base64,AAAA"), LLMError);
  }
  try {
    router.complete_vision("p", "u");
  } catch (const LLMError& e) {
    EXPECT_STREQ(e.what(), "Vision requests are not implemented for OpenRouter in this client.");
  }
  EXPECT_TRUE(fake.requests().empty());
}
