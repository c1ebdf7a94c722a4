/*
 * Feeds streamed response events one at a time into ResponsesStreamParser and checks the
 * StreamItems it appends: text deltas, tool calls with their names, arguments and times, and
 * citation events. The run helper builds one parser per event list from a tool list and an
 * optional clock, so no parser state carries from one run to the next. TickClock makes each clock
 * reading distinct, which lets a test tell which reading a call got. Error events must throw
 * LLMError with a prefixed message.
 */
#include "fakes/fake_provider.hpp"
#include "llm/responses_stream_parser.hpp"

#include <gtest/gtest.h>

using namespace ombrix;
using namespace ombrix::llm;
namespace ev = ombrix::fake::responses;

namespace {

// A clock that ticks once per reading, so tests can tell which event set a time.
struct TickClock {
  // Starts at 100 and is bumped before each reading, so the first reading is 101 and the second
  // 102.
  double t = 100.0;
  std::function<double()> fn() {
    return [this] { return t += 1.0; };
  }
};

std::vector<StreamItem> run(const std::vector<Json>& events, const Json& tools = Json(),
                            std::function<double()> now = nullptr) {
  ResponsesStreamParser parser(tools, std::move(now));
  std::vector<StreamItem> out;
  // Every event goes into the same output vector, so items keep the order in which the parser
  // emitted them across events.
  for (const auto& e : events) parser.feed(e, out);
  return out;
}

std::vector<ToolCall> calls_of(const std::vector<StreamItem>& items) {
  std::vector<ToolCall> calls;
  for (const auto& i : items) {
    if (const auto* c = std::get_if<ToolCall>(&i)) calls.push_back(*c);
  }
  return calls;
}

Json function_tool(const std::string& name) {
  return {{"type", "function"}, {"name", name}, {"parameters", {{"type", "object"}}}};
}

Citation cite(const std::string& url, std::optional<std::string> title, std::optional<long long> start,
              std::optional<long long> end) {
  return Citation{url, std::move(title), start, end};
}

}  // namespace

TEST(ResponsesStreamParser, TwoCallsEachWithTheirOwnArguments) {
  // The second call's deltas arrive after the first call's completed item put
  // its arguments back into the pending state.
  const std::vector<Json> events = {
      {{"type", "response.created"}},
      ev::text_delta("Checking. "),
      ev::function_item("response.output_item.added", "get_weather", ""),
      ev::arguments_delta("{\"city\":"),
      ev::arguments_delta("\"Oslo\"}"),
      ev::arguments_done("{\"city\":\"Oslo\"}"),
      ev::function_item("response.output_item.done", "get_weather", "{\"city\":\"Oslo\"}"),
      ev::function_item("response.output_item.added", "set_metadata", "", "call_2"),
      ev::arguments_delta("{\"mood\":"),
      ev::arguments_delta("\"calm\"}"),
      ev::arguments_done("{\"mood\":\"calm\"}"),
      ev::function_item("response.output_item.done", "set_metadata", "{\"mood\":\"calm\"}", "call_2"),
      ev::completed(),
  };
  // The times 101 and 102 expected below show the clock was read once per call, with the first
  // reading going to get_weather.
  TickClock clock;
  const auto items = run(events, Json::array({function_tool("get_weather"), function_tool("set_metadata")}), clock.fn());
  // Three items only: the created and completed events add nothing, and each call is emitted once
  // even though both its arguments_done and output_item.done events carry the arguments.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(std::get<TextDelta>(items[0]).text, "Checking. ");
  EXPECT_EQ(std::get<ToolCall>(items[1]), (ToolCall{"get_weather", "{\"city\":\"Oslo\"}", 101.0}));
  EXPECT_EQ(std::get<ToolCall>(items[2]), (ToolCall{"set_metadata", "{\"mood\":\"calm\"}", 102.0}));
}

TEST(ResponsesStreamParser, NamelessCallsAreNamedFromTheOnlyTool) {
  // The delta carries no name and the done event has empty arguments, so the name must come from
  // the tool list and the arguments from the joined fragments.
  const std::vector<Json> events = {ev::arguments_delta("{\"a\":1}"), ev::arguments_done("")};
  const Json web = {{"type", "web_search"}};
  const struct {
    const char* label;
    Json tools;
    std::string expected;
  } cases[] = {
      {"one function tool", Json::array({function_tool("lookup")}), "lookup"},
      {"one named among hosted tools", Json::array({web, function_tool("lookup")}), "lookup"},
      {"several tools", Json::array({function_tool("lookup"), function_tool("save")}), "set_metadata"},
      {"no tools", Json(), "set_metadata"},
  };
  for (const auto& c : cases) {
    // With exactly one function tool, even beside a hosted web_search tool, its name is used; with
    // several tools or none, the call falls back to set_metadata.
    const auto calls = calls_of(run(events, c.tools));
    ASSERT_EQ(calls.size(), 1u) << c.label;
    EXPECT_EQ(calls[0].name, c.expected) << c.label;
    EXPECT_EQ(calls[0].arguments_json, "{\"a\":1}") << c.label;  // joined fragments when the done event has none
  }
}

TEST(ResponsesStreamParser, CallNamesAndArgumentsFromEvents) {
  TickClock clock;
  // The done event's own name wins over the item's; no fragment, so the done
  // event's arrival is the first-event time.
  auto calls = calls_of(run({ev::function_item("response.output_item.added", "from_item", ""),
                             ev::arguments_delta(""), ev::arguments_done("{}", "from_done")},
                            Json(), clock.fn()));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (ToolCall{"from_done", "{}", 101.0}));

  // Arguments carried only by the item; an empty done event waits, the next one emits.
  calls = calls_of(run({ev::arguments_done(""), ev::function_item("response.output_item.done", "x", "{\"k\":2}"),
                        ev::arguments_done("")}));
  ASSERT_EQ(calls.size(), 1u);
  // The name comes from the item's done event, since no added event named the call.
  EXPECT_EQ(calls[0].name, "x");
  EXPECT_EQ(calls[0].arguments_json, "{\"k\":2}");

  // Empty arguments never make a call.
  EXPECT_TRUE(calls_of(run({ev::function_item("response.output_item.done", "x", ""), ev::arguments_done("")})).empty());
}

TEST(ResponsesStreamParser, CitationsAreEmittedOnce) {
  const Json c1 = ev::url_citation("https://a.example", "A", 0, 10);
  const Json c1_other_range = ev::url_citation("https://a.example", "A", 12, 20);
  // The message holds c1 in an output_text part and c1_other_range in a refusal part; the results
  // below show that only the output_text annotations are read from it.
  Json message = {{"type", "message"},
                  {"content", Json::array({{{"type", "output_text"}, {"text", "x"}, {"annotations", Json::array({c1})}},
                                           {{"type", "refusal"}, {"annotations", Json::array({c1_other_range})}}})}};
  const std::vector<Json> events = {
      {{"type", "response.output_item.added"}, {"item", message}},
      {{"type", "response.output_item.done"}, {"item", message}},
      ev::text_done("x", Json::array({
                             c1,
                             {{"type", "file_citation"}, {"file_id", "f1"}},
                             ev::url_citation("", "empty url", 0, 1),
                             c1_other_range,
                             c1_other_range,
                             ev::url_citation("https://b.example", nullptr, "3", 4.5),
                         })),
      {{"type", "response.output_item.done"},
       {"item", {{"type", "output_text"}, {"annotations", Json::array({c1, ev::url_citation("https://c.example", 7, 1, 2)})}}}},
  };
  const auto items = run(events);
  // The message's added and done events yield one event between them, holding c1; text_done yields
  // the new range and b.example; the last item yields only c.example, since c1 was already sent.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(std::get<CitationEvent>(items[0]).citations, (std::vector<Citation>{cite("https://a.example", "A", 0, 10)}));
  // In text_done the file citation and the empty-URL citation are skipped and c1 is already sent;
  // c1_other_range appears once though listed twice, because a different range makes it a new
  // citation.
  EXPECT_EQ(std::get<CitationEvent>(items[1]).citations,
            (std::vector<Citation>{cite("https://a.example", "A", 12, 20),
                                   cite("https://b.example", std::nullopt, std::nullopt, std::nullopt)}));
  // A numeric title becomes nullopt while the integer indices are kept.
  EXPECT_EQ(std::get<CitationEvent>(items[2]).citations,
            (std::vector<Citation>{cite("https://c.example", std::nullopt, 1, 2)}));
  // b.example had a null title, a string start and a fractional end, all read as absent, and
  // citation_to_json writes absent fields as null rather than leaving them out.
  EXPECT_EQ(dump_json(citation_to_json(std::get<CitationEvent>(items[1]).citations[1])),
            R"({"url":"https://b.example","title":null,"start_index":null,"end_index":null})");
}

TEST(ResponsesStreamParser, IgnoresOtherEventsAndFailsOnErrors) {
  // Unknown event types, an event with no type, an empty text delta, a web search item and the
  // completed event all produce no items.
  EXPECT_TRUE(run({{{"type", "response.in_progress"}},
                   {{"type", "response.reasoning_summary_text.delta"}, {"delta", "thinking"}},
                   {{"type", "response.web_search_call.searching"}},
                   ev::text_delta(""),
                   {{"type", "response.output_item.added"}, {"item", {{"type", "web_search_call"}}}},
                   {{"unexpected", true}},
                   ev::completed("done")})
                  .empty());

  // The message is read from a top-level message, a nested error.message or
  // response.error.message, with a fixed fallback when a failed response has none; each gets the
  // OpenAI: prefix.
  const struct {
    Json event;
    std::string message;
  } failures[] = {
      {{{"type", "error"}, {"code", "server_error"}, {"message", "The server had an error."}}, "OpenAI: The server had an error."},
      {{{"type", "error"}, {"error", {{"message", "Rate limit reached."}}}}, "OpenAI: Rate limit reached."},
      {{{"type", "response.failed"}, {"response", {{"status", "failed"}, {"error", {{"code", "x"}, {"message", "Model overloaded."}}}}}},
       "OpenAI: Model overloaded."},
      {{{"type", "response.failed"}, {"response", {{"status", "failed"}}}}, "OpenAI: the response failed"},
  };
  for (const auto& f : failures) {
    ResponsesStreamParser parser(Json{});
    std::vector<StreamItem> out;
    try {
      parser.feed(f.event, out);
      ADD_FAILURE() << "no error for " << f.event.dump();
    } catch (const LLMError& e) {
      EXPECT_EQ(std::string(e.what()), f.message);
    }
  }
}
