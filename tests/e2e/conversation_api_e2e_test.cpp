// The conversation browser's routes against the real server, over a database
// seeded directly through the store (the server created its schema first).
#include "common/base64.hpp"
#include "common/time.hpp"
#include "common/uuid.hpp"
#include "store/bot_store.hpp"
#include "store/conversation_store.hpp"
#include "store/engine.hpp"
#include "store/message_store.hpp"
#include "store/record_sql.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// Collects an object's keys in the order the JSON object yields them; the tests compare these
// lists exactly, so a renamed, added or reordered field fails them.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Builds an HTTP Basic header for the given user with the fixed password "pw"; an empty user
// encodes ":pw", which the unread test expects to be treated like a client without credentials.
std::string authorization(const std::string& user) { return "Authorization: Basic " + base64_encode(user + ":pw"); }

// Each test gets its own server and its own store connection to that server's database file, so
// rows written through work_ are what the routes then read.
class ConversationApi : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so server_ starts and sets up the database
  // before engine_ opens the same file; declaring engine_ above server_ would open the file first.
  ConversationApi() : engine_("sqlite:///" + (server_.data_dir() / "corvanta.db").string()), work_(engine_) {}

  // Checks the status and parses the body only on 200; any other status returns an empty Json, and
  // the failed expectation reports the path and body.
  Json get(const std::string& path, long expected_status = 200, const std::vector<std::string>& headers = {}) {
    const auto r = http_request("GET", server_.base_url() + path, headers);
    EXPECT_EQ(r.status, expected_status) << path << ": " << r.body;
    return r.status == 200 ? r.json() : Json();
  }
  // Returns only the status, for routes whose error bodies the test does not read; no headers are
  // sent, so the request carries no user.
  long status_of(const std::string& method, const std::string& path) {
    return http_request(method, server_.base_url() + path).status;
  }
  // Marks the conversation read for whoever the headers name; with no headers that is the client
  // without credentials.
  long mark_read(const std::string& conversation_id, const std::vector<std::string>& headers = {}) {
    return http_request("POST", server_.base_url() + "/api/conversations/" + conversation_id + "/read", headers).status;
  }

  std::string bot(const std::string& name) {
    Bot bot;
    bot.name = name;
    return create_bot(work_, bot).id;
  }
  // Conversations default to test_flag true, which the list filter counts rely on.
  Conversation conversation(const std::string& bot_id, bool test_flag = true) {
    return create_conversation(work_, bot_id, test_flag);
  }
  ConversationMessage message(const Conversation& conversation, const std::string& role, const std::string& content) {
    return add_message(work_, conversation.id, role, content);
  }
  // Overwrites the stored timestamp with raw SQL so several messages can share one instant, giving
  // the feed ties to page through.
  void set_created_at(const ConversationMessage& message, const std::string& at) {
    SQLite::Statement update(work_.db(), "UPDATE conversationmessage SET created_at = ? WHERE id = ?");
    bind_params(update, {at, message.id});
    update.exec();
  }

  ServerProcess server_;
  Engine engine_;
  UnitOfWork work_;
};

// Seeds 14 conversations: 12 for Alpha, where i = 0, 3, 6 and 9 are not test conversations (4
// false, 8 true), one Alpha group with test_flag true, and one non-test conversation whose bot is
// then deleted.
TEST_F(ConversationApi, ListClampsPagingFiltersAndNamesBots) {
  const std::string alpha = bot("Alpha");
  const std::string doomed = bot("Doomed");
  for (int i = 0; i < 12; ++i) conversation(alpha, /*test_flag=*/i % 3 != 0);
  Conversation group = conversation(alpha);
  group.is_group = true;
  group.group_title = "Team";
  update_record(work_, group);
  const Conversation orphan = conversation(doomed, false);
  // Only the bot row goes (deleting a bot through the store takes its
  // conversations along); its conversation stays behind.
  SQLite::Statement remove(work_.db(), "DELETE FROM bot WHERE id = ?");
  remove.bind(1, doomed);
  remove.exec();

  // page and page_size are what the server answers after clamping, total is the matching count
  // before paging, and items is how many rows that page holds.
  struct Case { std::string query; std::int64_t page, page_size, total; std::size_t items; };
  // Traced from the seed: groups are left out by default, giving 13; page_size clamps to 10..200,
  // so 5 becomes 10 and page 2 holds 13 - 10 = 3; pages below 1 become 1 and a negative size
  // becomes 10; the largest int64 page is echoed with no items; Alpha alone has 12, or 13 with its
  // group; test_flag=false gives the 4 plus the orphan, 5; test_flag=true with groups gives 8 plus
  // the group, 9.
  const std::vector<Case> cases = {
      {"", 1, 50, 13, 13},
      {"?page_size=5", 1, 10, 13, 10},
      {"?page_size=5&page=2", 2, 10, 13, 3},
      {"?page_size=1000", 1, 200, 13, 13},
      {"?page=0", 1, 50, 13, 13},
      {"?page=-4&page_size=-1", 1, 10, 13, 10},
      {"?page=9223372036854775807", 9223372036854775807, 50, 13, 0},
      {"?bot_id=" + uuid_hyphenated(alpha), 1, 50, 12, 12},
      {"?bot_id=" + uuid_hyphenated(alpha) + "&include_groups=true", 1, 50, 13, 13},
      {"?include_groups=true", 1, 50, 14, 14},
      {"?test_flag=false", 1, 50, 5, 5},
      {"?test_flag=true&include_groups=1", 1, 50, 9, 9},
  };
  for (const auto& c : cases) {
    const Json answer = get("/api/conversations" + c.query);
    EXPECT_EQ(answer["page"], c.page) << c.query;
    EXPECT_EQ(answer["page_size"], c.page_size) << c.query;
    EXPECT_EQ(answer["total"], c.total) << c.query;
    EXPECT_EQ(answer["items"].size(), c.items) << c.query;
  }

  // All 14 rows fit on the default page of 50, so the order checks below cover every conversation.
  const Json items = get("/api/conversations?include_groups=true")["items"];
  EXPECT_EQ(keys_of(items[0]),
            (std::vector<std::string>{"id", "bot_id", "bot_name", "test_flag", "metadata_json",
                                      "llm_input_tokens_est", "llm_output_tokens_est", "cost_usd_est", "last_asr_ms",
                                      "last_llm_ttfb_ms", "last_llm_total_ms", "last_tts_first_audio_ms",
                                      "last_total_ms", "last_message_at", "last_message_preview", "unread_count",
                                      "created_at", "updated_at"}));
  // Newest first: the removed bot's conversation was created last.
  EXPECT_EQ(items[0]["id"], uuid_hyphenated(orphan.id));
  // With its bot row gone the conversation still lists, but with a null bot name.
  EXPECT_TRUE(items[0]["bot_name"].is_null());
  EXPECT_EQ(items[1]["id"], uuid_hyphenated(group.id));
  EXPECT_EQ(items[1]["bot_id"], uuid_hyphenated(alpha));  // a group lists its default member
  EXPECT_EQ(items[1]["bot_name"], "Alpha");
  // Rows come newest first by updated_at; the values are compared as strings, which orders them
  // only while every timestamp shares one fixed layout.
  for (std::size_t i = 1; i < items.size(); ++i) {
    EXPECT_GE(items[i - 1]["updated_at"].get<std::string>(), items[i]["updated_at"].get<std::string>());
  }
  // The third row is a plain Alpha conversation with no messages, showing what a new conversation
  // reports: an empty metadata object, zero counters, null timings and last message time, an empty
  // preview and nothing unread.
  const Json& fresh = items[2];
  EXPECT_EQ(fresh["metadata_json"], "{}");
  EXPECT_EQ(fresh["llm_input_tokens_est"], 0);
  EXPECT_EQ(fresh["cost_usd_est"], 0.0);
  EXPECT_TRUE(fresh["last_total_ms"].is_null());
  EXPECT_TRUE(fresh["last_message_at"].is_null());
  EXPECT_EQ(fresh["last_message_preview"], "");
  EXPECT_EQ(fresh["unread_count"], 0);

  // The removed bot's conversation still lists, but its detail fails.
  EXPECT_EQ(status_of("GET", "/api/conversations/" + uuid_hyphenated(orphan.id)), 500);
}

// Malformed parameters are refused with 422, while a well-formed id that matches nothing fails
// with 500; limit=ten on an unknown id still gives 422, so the query is checked before the
// conversation is looked up.
TEST_F(ConversationApi, RefusesMalformedInputAndUnknownConversations) {
  const std::string unknown = "/api/conversations/" + new_uuid();
  struct Case { std::string method, path; long status; };
  const std::vector<Case> cases = {
      {"GET", "/api/conversations?page=abc", 422},
      {"GET", "/api/conversations?page_size=1.5", 422},
      {"GET", "/api/conversations?bot_id=not-a-uuid", 422},
      {"GET", "/api/conversations?include_groups=maybe", 422},
      {"GET", "/api/conversations/not-a-uuid", 422},
      {"GET", "/api/conversations/not-a-uuid/messages", 422},
      {"POST", "/api/conversations/not-a-uuid/read", 422},
      {"GET", unknown + "/messages?limit=ten", 422},
      {"GET", unknown, 500},
      {"GET", unknown + "/messages", 500},
      {"POST", unknown + "/read", 500},
  };
  for (const auto& c : cases) EXPECT_EQ(status_of(c.method, c.path), c.status) << c.method << " " << c.path;
  // A 422 body carries a detail array whose first entry locates the bad value as ["query",
  // "page"].
  const auto refused = http_request("GET", server_.base_url() + "/api/conversations?page=abc");
  ASSERT_TRUE(refused.json()["detail"].is_array());
  EXPECT_EQ(refused.json()["detail"][0]["loc"], Json({"query", "page"}));
}

// The conversation holds a user message, a tool call and an assistant reply with metrics and
// sender options; the detail route returns only the user and assistant messages.
TEST_F(ConversationApi, DetailShowsBotAndMessagesWithoutTools) {
  const std::string alpha = bot("Alpha");
  Conversation chat = conversation(alpha);
  chat.metadata_json = R"({"city":"Oslo"})";
  update_record(work_, chat);
  message(chat, "user", "hello");
  message(chat, "tool", R"({"tool": "get_weather", "arguments": {"city": "Oslo"}})");
  MessageMetrics metrics;
  metrics.input_tokens_est = 12;
  metrics.cost_usd_est = 0.5;
  metrics.total_ms = 900;
  MessageOptions options;
  options.sender_bot_id = alpha;
  options.sender_name = "Alpha";
  options.citations_json = R"([{"url":"https://example.com"}])";
  // Only input tokens, cost and total time are set in the metrics, so every other metric comes
  // back null.
  add_message_with_metrics(work_, chat.id, "assistant", "Sunny.", metrics, options);

  const Json answer = get("/api/conversations/" + uuid_hyphenated(chat.id));
  EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"conversation", "bot", "messages"}));
  const Json& detail = answer["conversation"];
  EXPECT_EQ(keys_of(detail),
            (std::vector<std::string>{"id", "bot_id", "bot_name", "test_flag", "metadata_json", "is_group",
                                      "group_title", "group_bots_json", "llm_input_tokens_est",
                                      "llm_output_tokens_est", "cost_usd_est", "last_asr_ms", "last_llm_ttfb_ms",
                                      "last_llm_total_ms", "last_tts_first_audio_ms", "last_total_ms",
                                      "last_message_at", "last_message_preview", "unread_count", "created_at",
                                      "updated_at"}));
  EXPECT_EQ(detail["bot_name"], "Alpha");
  EXPECT_EQ(detail["metadata_json"], R"({"city":"Oslo"})");
  EXPECT_EQ(detail["is_group"], false);
  // A conversation that is not a group still reports its group bot list as the string "[]".
  EXPECT_EQ(detail["group_bots_json"], "[]");
  // The preview is the assistant reply, the last non-tool message, not the tool call written
  // before it.
  EXPECT_EQ(detail["last_message_preview"], "Sunny.");
  // Two unread: the user and assistant messages, with the tool message not counted and nothing
  // marked read yet.
  EXPECT_EQ(detail["unread_count"], 2);
  EXPECT_EQ(answer["bot"]["id"], uuid_hyphenated(alpha));
  EXPECT_EQ(answer["bot"]["name"], "Alpha");

  const Json& messages = answer["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["content"], "hello");
  // A message written without sender options reports a null sender.
  EXPECT_TRUE(messages[0]["sender_bot_id"].is_null());
  const Json& reply = messages[1];
  EXPECT_EQ(keys_of(reply), (std::vector<std::string>{"id", "role", "content", "created_at", "tool", "tool_name",
                                                       "tool_kind", "citations", "sender_bot_id", "sender_name",
                                                       "metrics"}));
  EXPECT_EQ(reply["role"], "assistant");
  EXPECT_TRUE(reply["tool"].is_null());
  EXPECT_TRUE(reply["tool_kind"].is_null());
  // citations is written as a JSON string but answered as parsed JSON.
  EXPECT_EQ(reply["citations"], Json::parse(R"([{"url":"https://example.com"}])"));
  EXPECT_EQ(reply["sender_bot_id"], uuid_hyphenated(alpha));
  EXPECT_EQ(reply["sender_name"], "Alpha");
  // Metrics are answered under short keys (in, out, cost, asr, llm1, llm, tts1, total), with each
  // unset metric null.
  EXPECT_EQ(reply["metrics"], Json::parse(R"({"in":12,"out":null,"cost":0.5,"asr":null,"llm1":null,"llm":null,
                                              "tts1":null,"total":900})"));
}

// Of six messages, call, result, note and reply get one shared created_at and later one second
// after it; hello keeps the time it was written.
TEST_F(ConversationApi, FeedShowsToolsOnRequestAndPagesThroughEqualTimes) {
  const Conversation chat = conversation(bot("Alpha"));
  const auto hello = message(chat, "user", "hello");
  const auto call = message(chat, "tool", R"({"tool": "lookup", "arguments": {"q": "x"}})");
  const auto result = message(chat, "tool", R"({"tool": "lookup", "result": {"ok": true}})");
  const auto note = message(chat, "tool", "not a document");
  const auto reply = message(chat, "assistant", "found it");
  const auto later = message(chat, "user", "thanks");
  // Four messages written in the same instant, the reply among them.
  for (const auto* same : {&call, &result, &note, &reply}) set_created_at(*same, "2030-01-01 00:00:00.000000");
  set_created_at(later, "2030-01-01 00:00:01.000000");

  const std::string feed = "/api/conversations/" + uuid_hyphenated(chat.id) + "/messages";
  // Without include_tools the feed drops all three tool messages, leaving user, assistant, user.
  const Json plain = get(feed);
  EXPECT_EQ(plain["conversation_id"], uuid_hyphenated(chat.id));
  std::vector<std::string> roles;
  for (const auto& m : plain["messages"]) roles.push_back(m["role"]);
  EXPECT_EQ(roles, (std::vector<std::string>{"user", "assistant", "user"}));

  std::map<std::string, Json> tools;
  // With tools, JSON content naming a tool fills tool, tool_name and tool_kind: the message with
  // arguments is a call and the one with a result is a result, while content that is not JSON
  // leaves all three null.
  const Json with_tools = get(feed + "?include_tools=true");
  for (const auto& m : with_tools["messages"]) {
    if (m["role"] == "tool") tools[m["id"]] = m;
  }
  ASSERT_EQ(tools.size(), 3u);
  const Json& call_json = tools[uuid_hyphenated(call.id)];
  EXPECT_EQ(call_json["tool"], Json::parse(R"({"tool":"lookup","arguments":{"q":"x"}})"));
  EXPECT_EQ(call_json["tool_name"], "lookup");
  EXPECT_EQ(call_json["tool_kind"], "call");
  EXPECT_EQ(tools[uuid_hyphenated(result.id)]["tool_kind"], "result");
  const Json& note_json = tools[uuid_hyphenated(note.id)];
  EXPECT_TRUE(note_json["tool"].is_null());
  EXPECT_TRUE(note_json["tool_name"].is_null());
  EXPECT_TRUE(note_json["tool_kind"].is_null());

  // One message per page, the last one held as the cursor: every message comes
  // exactly once, in both directions, the tie included.
  const auto page_through = [&](const std::string& order, const std::string& cursor) {
    std::vector<std::string> seen;
    const std::string first = feed + "?include_tools=true&limit=0&order=" + order;
    std::string next = first;
    // The guard caps the walk at 20 requests, so a cursor that never advances fails the comparison
    // instead of looping forever.
    for (int guard = 0; guard < 20; ++guard) {
      const Json page = get(next)["messages"];
      if (page.empty()) break;
      EXPECT_EQ(page.size(), 1u);  // limit 0 is held to 1
      const Json& last = page.back();
      seen.push_back(last["id"]);
      // The cursor is the last message's time plus its id; with four messages in one instant, time
      // alone would skip or repeat them, and the id breaks the tie.
      next = first + "&" + cursor + "=" + last["created_at"].get<std::string>() + "&" + cursor +
             "_id=" + last["id"].get<std::string>();
    }
    return seen;
  };
  // hello comes first and later last because their times differ; the four tied messages sit
  // between them ordered by id, which is why only the middle range is sorted.
  std::vector<std::string> expected;
  for (const auto* m : {&hello, &call, &result, &note, &reply, &later}) expected.push_back(uuid_hyphenated(m->id));
  std::sort(expected.begin() + 1, expected.end() - 1);  // ties go by id
  EXPECT_EQ(page_through("asc", "since"), expected);
  std::reverse(expected.begin(), expected.end());
  // The descending walk uses before and before_id and must give the exact reverse; the uppercase
  // order value is accepted.
  EXPECT_EQ(page_through("DESC", "before"), expected);

  // Cursor values that do not parse are ignored.
  EXPECT_EQ(get(feed + "?since=yesterday&since_id=nope&before=soon")["messages"].size(), 3u);
}

// One conversation with user, tool and assistant messages; each viewer's count covers the non-tool
// messages after that viewer's last mark.
TEST_F(ConversationApi, UnreadCountsArePerViewerAndResetByMarkRead) {
  const Conversation chat = conversation(bot("Alpha"));
  message(chat, "user", "hi");
  message(chat, "tool", R"({"tool": "t", "result": 1})");
  message(chat, "assistant", "hello");
  const std::string id = uuid_hyphenated(chat.id);
  // Reads the count from both the list and the detail and requires them to agree; items[0] is this
  // conversation because it is the only one.
  const auto unread = [&](const std::vector<std::string>& headers) {
    const Json listed = get("/api/conversations", 200, headers)["items"][0]["unread_count"];
    EXPECT_EQ(get("/api/conversations/" + id, 200, headers)["conversation"]["unread_count"], listed);
    return listed.get<std::int64_t>();
  };
  const std::vector<std::string> none, ann = {authorization("ann")}, bob = {authorization("bob")};
  const std::vector<std::string> empty_user = {authorization("")};

  EXPECT_EQ(unread(none), 2);  // tool messages never count
  EXPECT_EQ(mark_read(id, ann), 200);
  EXPECT_EQ(unread(ann), 0);
  // Marks are kept per viewer: ann's mark leaves bob and the client without credentials at 2.
  EXPECT_EQ(unread(bob), 2);
  EXPECT_EQ(unread(none), 2);

  // A new tool message leaves ann at 0, while the assistant message after it raises her to 1 and
  // bob to 3.
  message(chat, "tool", R"({"tool": "t", "arguments": {}})");
  EXPECT_EQ(unread(ann), 0);
  message(chat, "assistant", "more");
  EXPECT_EQ(unread(ann), 1);
  EXPECT_EQ(unread(bob), 3);

  // Clients without credentials (or without a user name) are one viewer.
  EXPECT_EQ(mark_read(id, empty_user), 200);
  EXPECT_EQ(unread(none), 0);
  EXPECT_EQ(unread(bob), 3);
  // The read route answers {"ok": true}.
  const auto answer = http_request("POST", server_.base_url() + "/api/conversations/" + id + "/read");
  EXPECT_EQ(answer.json(), Json({{"ok", true}}));
}

}  // namespace
