/*
 * Tests OpenAILLM against a fake Responses endpoint. Streamed events become text deltas and tool
 * calls, message history becomes typed input parts, and failures become LLMError with the API key
 * masked. The shared fixture supplies the fake provider and an environment that points the client
 * at it.
 */
#include "llm/openai_llm.hpp"
#include "stream_collect.hpp"
#include "support/fake_openai_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ombrix;
using namespace ombrix::llm;
using namespace ombrix::fake;
namespace ev = ombrix::fake::responses;
using std::chrono::milliseconds;

namespace {

using OpenAILLMTest = test::FakeOpenAITest;

// The empty assistant message is left out of the request. Assistant turns are sent as output_text
// and all others as input_text.
const std::vector<Message> kHistory = {
    {"system", "Be brief."}, {"user", "Weather?"}, {"assistant", ""}, {"assistant", "Which city?"}, {"user", "Oslo"}};

}  // namespace

TEST_F(OpenAILLMTest, StreamsToolCallsAndSendsTheDocumentedRequest) {
  // Unlike the chat-completions clients, tools pass through unchanged, and web_search is kept.
  const Json tools = Json::array({{{"type", "function"}, {"name", "get_weather"}}, {{"type", "web_search"}}});
  fake.enqueue("/v1/responses",
               FakeReply::sse_events({ev::text_delta("One moment. "),
                                      ev::function_item("response.output_item.added", "get_weather", ""),
                                      ev::arguments_delta("{\"city\":\"Oslo\"}"),
                                      ev::arguments_done("{\"city\":\"Oslo\"}"),
                                      ev::completed()}));
  OpenAILLM llm("gpt-test", "sk-test-key");
  std::vector<StreamItem> items;
  // The text delta is emitted first. The call is emitted once its arguments are complete, even
  // though the item was announced with empty arguments.
  EXPECT_EQ(collect_stream(llm, kHistory, tools, items), "");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(std::get<TextDelta>(items[0]).text, "One moment. ");
  const auto& call = std::get<ToolCall>(items[1]);
  EXPECT_EQ(call.name, "get_weather");
  EXPECT_EQ(call.arguments_json, "{\"city\":\"Oslo\"}");
  EXPECT_TRUE(call.first_event_ts.has_value());

  const auto sent = fake.requests_to("/v1/responses");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-test-key");
  const Json expected = Json::parse(R"({"model":"gpt-test","input":[
    {"role":"system","content":[{"type":"input_text","text":"Be brief."}]},
    {"role":"user","content":[{"type":"input_text","text":"Weather?"}]},
    {"role":"assistant","content":[{"type":"output_text","text":"Which city?"}]},
    {"role":"user","content":[{"type":"input_text","text":"Oslo"}]}],
    "tools":[{"type":"function","name":"get_weather"},{"type":"web_search"}],"stream":true})");
  EXPECT_EQ(sent[0].json(), expected);
  EXPECT_EQ(llm.build_request_payload(kHistory, tools, true), expected);
  // An empty tool array leaves out "tools", and building without the streaming flag leaves out
  // "stream".
  EXPECT_FALSE(llm.build_request_payload(kHistory, Json::array()).contains("tools"));
  EXPECT_FALSE(llm.build_request_payload(kHistory).contains("stream"));
}

// stream_text forwards only non-empty text deltas. The function item is ignored, and the completed
// event's full text is not sent again.
TEST_F(OpenAILLMTest, StreamTextPassesOnlyTextDeltas) {
  fake.enqueue("/v1/responses", FakeReply::sse_events({ev::text_delta("Hel"), ev::function_item("response.output_item.added", "x", "{}"),
                                                       ev::text_delta(""), ev::text_delta("lo"), ev::completed("Hello")}));
  OpenAILLM llm("m", "k");
  std::vector<std::string> deltas;
  llm.stream_text({{"user", "hi"}}, [&](std::string_view d) {
    deltas.emplace_back(d);
    return true;
  });
  EXPECT_EQ(deltas, (std::vector<std::string>{"Hel", "lo"}));
  EXPECT_FALSE(fake.requests_to("/v1/responses").at(0).json().contains("tools"));
}

TEST_F(OpenAILLMTest, CompleteTextAndVision) {
  // The body gets a reasoning item before the message and a refusal between two output_text parts.
  // Only the output_text parts count, and the result is "first second".
  Json body = ev::message_body("  first ");
  body["output"].insert(body["output"].begin(), Json{{"type", "reasoning"}, {"summary", Json::array()}});
  body["output"][1]["content"].push_back({{"type", "refusal"}, {"refusal", "no"}});
  body["output"][1]["content"].push_back({{"type", "output_text"}, {"text", "second  "}});
  fake.enqueue("/v1/responses", FakeReply::json(body));
  fake.enqueue("/v1/responses", FakeReply::json(ev::message_body(" \n\t ")));
  fake.enqueue("/v1/responses", FakeReply::json(ev::message_body("A red square.")));

  OpenAILLM llm("m", "k");
  EXPECT_EQ(llm.complete_text({{"user", "hi"}}), "first second");
  // Output that is only whitespace yields "".
  EXPECT_EQ(llm.complete_text({{"user", "hi"}}), "");
  EXPECT_EQ(llm.complete_vision("What is this?", "data:image/png;base64,AAAA"), "A red square.");

  const auto sent = fake.requests_to("/v1/responses");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].json(), Json::parse(R"({"model":"m","input":[{"role":"user","content":[{"type":"input_text","text":"hi"}]}]})"));
  EXPECT_EQ(sent[2].json(), Json::parse(R"({"model":"m","input":[{"role":"user","content":[
    {"type":"input_text","text":"What is this?"},{"type":"input_image","image_url":"data:image/png;base64,AAAA"}]}]})"));
}

// items_before is how many stream items the sink received before the failure. The key appears in
// two provider messages and must come back as *** everywhere.
TEST_F(OpenAILLMTest, FailuresCarryTheProviderMessageButNeverTheKey) {
  const std::string key = "sk-secret-4242";
  struct Case {
    const char* label;
    FakeReply reply;
    std::string message_part;
    std::size_t items_before;
  };
  // The dropped and silent replies are built and then modified before going into the case list.
  FakeReply dropped = FakeReply::sse_events({ev::text_delta("partial")});
  dropped.then_drop();
  FakeReply silent = FakeReply::sse_events({ev::text_delta("partial")});
  silent.then_silence(milliseconds(5000));
  std::vector<Case> cases = {
      {"error status", FakeReply::error(401, {{"error", {{"message", "Incorrect API key provided: " + key}}}}),
       "401: Incorrect API key provided: ***", 0},
      {"error event", FakeReply::sse_events({ev::text_delta("partial"), {{"type", "error"}, {"message", "Overloaded, key " + key}}}),
       "OpenAI: Overloaded, key ***", 1},
      {"failed response",
       FakeReply::sse_events({{{"type", "response.failed"}, {"response", {{"error", {{"message", "Quota exceeded."}}}}}}}),
       "OpenAI: Quota exceeded.", 0},
      {"dropped connection", dropped, "OpenAI: request failed", 1},
      {"idle stream", silent, "OpenAI: no data received for 300 ms", 1},
      {"not JSON", FakeReply::raw_lines({"data: {broken", ""}), "not JSON", 0},
  };
  OpenAILLM llm("m", key);
  HttpLimits limits;
  // 300 ms is far below the 5 000 ms silence, so the idle case fails with the message listed
  // above.
  limits.idle_timeout = milliseconds(300);
  llm.set_limits(limits);
  for (auto& c : cases) {
    fake.enqueue("/v1/responses", c.reply);
    std::vector<StreamItem> items;
    const std::string error = collect_stream(llm, {{"user", "hi"}}, Json(), items);
    EXPECT_NE(error.find(c.message_part), std::string::npos) << c.label << ": " << error;
    EXPECT_EQ(error.find(key), std::string::npos) << c.label;
    EXPECT_EQ(items.size(), c.items_before) << c.label;
  }

  // A non-streamed error reads "OpenAI: HTTP <status>: <provider message>" and keeps the status.
  fake.enqueue("/v1/responses", FakeReply::error(500, {{"error", {{"message", "Server exploded"}}}}));
  try {
    llm.complete_text({{"user", "hi"}});
    FAIL() << "no error for 500";
  } catch (const LLMError& e) {
    EXPECT_EQ(e.status(), 500);
    EXPECT_EQ(std::string(e.what()), "OpenAI: HTTP 500: Server exploded");
  }
}

TEST_F(OpenAILLMTest, KeyAndBaseUrlFromTheEnvironment) {
  try {
    // With no argument and no OPENAI_API_KEY, construction throws the message checked below.
    OpenAILLM llm("m");
    FAIL() << "built without a key";
  } catch (const LLMError& e) {
    EXPECT_STREQ(e.what(), "No OpenAI API key found (set OPENAI_API_KEY or configure a bot key).");
  }
  setenv("OPENAI_API_KEY", "sk-from-env", 1);
  OpenAILLM from_env("m");
  EXPECT_EQ(from_env.base_url(), fake.openai_base_url());  // the trailing slash is dropped
  from_env.complete_text({{"user", "hi"}});
  EXPECT_EQ(fake.requests_to("/v1/responses").at(0).header("Authorization"), "Bearer sk-from-env");

  // With OPENAI_BASE_URL unset, openai_base_url() returns the public default.
  unsetenv("OPENAI_BASE_URL");
  EXPECT_EQ(openai_base_url(), "https://api.openai.com/v1");
}
