#include "store/conversation_store.hpp"
#include "store/message_store.hpp"
#include "store/metadata_merge.hpp"
#include "store/read_state_store.hpp"
#include "store/record_sql.hpp"
#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace ombrix;
using ombrix::test::StoreTest;

namespace {

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(MessagePreview, CollapsesWhitespaceAndCutsLongTextToTwoHundredCharacters) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  const std::string e250 = repeat("é", 250);  // two bytes each: counts characters, not bytes
  const Case cases[] = {
      {"empty", "", ""},
      {"only whitespace", " \t\r\n \u00a0\u3000 ", ""},
      {"runs collapse, ends trimmed", "  hello \n\n\t world  ", "hello world"},
      {"unicode spaces collapse", "a\u2003\u2003b\u00a0c", "a b c"},
      {"exactly 200 kept whole", repeat("x", 200), repeat("x", 200)},
      {"201 cut to 197 and dots", repeat("x", 201), repeat("x", 197) + "..."},
      {"250 multibyte characters", e250, repeat("é", 197) + "..."},
      {"200 after collapsing is kept", repeat("x", 100) + "\n\n\n" + repeat("y", 99), repeat("x", 100) + " " +
                                                                                           repeat("y", 99)},
      {"trailing whitespace does not count", repeat("x", 200) + "   \n", repeat("x", 200)},
      {"space at the cut stays before the dots", repeat("x", 196) + "  " + repeat("y", 10),
       repeat("x", 196) + " ..."},
  };
  for (const auto& c : cases) EXPECT_EQ(message_preview(c.content), c.expected) << c.name;
}

TEST(MetadataMerge, AppliesDottedLiteralAndPlainKeysInPatchOrder) {
  struct Case {
    const char* name;
    const char* document;
    const char* patch;
    const char* expected;
  };
  const Case cases[] = {
      {"plain key set and replaced", R"({"a":1,"k":{"x":1}})", R"({"k":{"y":2},"b":true})",
       R"({"a":1,"k":{"y":2},"b":true})"},
      {"dotted key creates nested objects", R"({})", R"({"a.b.c":1})", R"({"a":{"b":{"c":1}}})"},
      {"dotted key keeps sibling keys", R"({"a":{"z":0}})", R"({"a.b":1})", R"({"a":{"z":0,"b":1}})"},
      {"non-object on the path is replaced", R"({"a":5})", R"({"a.b":1})", R"({"a":{"b":1}})"},
      {"leading dot is a literal key", R"({})", R"({".x":1})", R"({".x":1})"},
      {"trailing dot is a literal key", R"({})", R"({"x.":1})", R"({"x.":1})"},
      {"empty segments are dropped", R"({})", R"({"a..b":1})", R"({"a":{"b":1}})"},
      {"null is stored, not removed", R"({"a":1})", R"({"a":null,"b.c":null})", R"({"a":null,"b":{"c":null}})"},
      {"later entries see earlier ones", R"({})", R"({"a":7,"a.b":1,"a.c":2})", R"({"a":{"b":1,"c":2}})"},
      {"array document starts empty", R"([1,2])", R"({"k":"v"})", R"({"k":"v"})"},
  };
  for (const auto& c : cases) {
    Json document = Json::parse(c.document);
    merge_metadata(document, Json::parse(c.patch));
    EXPECT_EQ(dump_json(document), c.expected) << c.name;
  }
  Json document = Json::object();
  EXPECT_THROW(merge_metadata(document, Json::array()), std::invalid_argument);
}

TEST_F(StoreTest, MergeConversationMetadataStartsFromEmptyForUnusableStoredText) {
  auto w = work();
  for (const char* stored : {"[]", "not json", "", "\"text\""}) {
    auto conversation = create_conversation(w, "b1", true);
    SQLite::Statement set(w.db(), "UPDATE conversation SET metadata_json = ? WHERE id = ?");
    set.bind(1, stored);
    set.bind(2, conversation.id);
    set.exec();
    const Json merged = merge_conversation_metadata(w, conversation.id, Json{{"k", "ü"}});
    EXPECT_EQ(dump_json(merged), R"({"k":"ü"})") << stored;
    // Stored with non-ASCII characters as they are, and updated_at moved.
    const auto reread = get_conversation(w, conversation.id);
    EXPECT_EQ(reread.metadata_json, R"({"k":"ü"})");
    EXPECT_GT(reread.updated_at, conversation.updated_at);
  }
  EXPECT_THROW(merge_conversation_metadata(w, "00000000000000000000000000000000", Json::object()), NotFoundError);
}

TEST_F(StoreTest, AddMessageKeepsTheLastMessageSummaryForUserAndAssistantOnly) {
  auto w = work();
  const auto conversation = create_conversation(w, "b1", true);
  const auto user = add_message(w, conversation.id, "user", "  first\n\nquestion ");
  auto after_user = get_conversation(w, conversation.id);
  EXPECT_EQ(after_user.last_message_at, user.created_at);
  EXPECT_EQ(after_user.last_message_preview, "first question");

  const auto tool = add_message(w, conversation.id, "tool", R"({"ok": true})");
  auto after_tool = get_conversation(w, conversation.id);
  EXPECT_EQ(after_tool.last_message_at, user.created_at);
  EXPECT_EQ(after_tool.last_message_preview, "first question");
  EXPECT_GT(after_tool.updated_at, after_user.updated_at);

  const auto reply = add_message_with_metrics(w, conversation.id, "assistant", std::string(250, 'a'),
                                              MessageMetrics{.input_tokens_est = 12, .llm_ttfb_ms = 340},
                                              MessageOptions{.sender_name = "Guide", .citations_json = ""});
  auto after_reply = get_conversation(w, conversation.id);
  EXPECT_EQ(after_reply.last_message_preview, std::string(197, 'a') + "...");
  // Per-message figures do not feed the running totals.
  EXPECT_EQ(after_reply.llm_input_tokens_est, 0);

  const auto messages = list_messages(w, conversation.id);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].id, user.id);
  EXPECT_EQ(messages[1].id, tool.id);
  EXPECT_EQ(messages[2].id, reply.id);
  EXPECT_EQ(messages[2].input_tokens_est, 12);
  EXPECT_EQ(messages[2].llm_ttfb_ms, 340);
  EXPECT_EQ(messages[2].output_tokens_est, std::nullopt);
  EXPECT_EQ(messages[2].sender_name, "Guide");
  EXPECT_EQ(messages[2].citations_json, "[]");
  EXPECT_EQ(messages[2].created_at, reply.created_at);

  // A message of a conversation that does not exist is still stored.
  add_message(w, "11111111111111111111111111111111", "user", "orphan");
  EXPECT_EQ(list_messages(w, "11111111-1111-1111-1111-111111111111").size(), 1u);
}

TEST_F(StoreTest, MessagesAreListedByTimeThenInsertionOrder) {
  auto w = work();
  const auto conversation = create_conversation(w, "b1", true);
  // Rows written out of time order (imports, the demo seed), with a tie.
  const char* times[] = {"2024-01-01 10:00:03.000000", "2024-01-01 10:00:01.000000", "2024-01-01 10:00:03.000000",
                         "2024-01-01 10:00:02.000000"};
  for (int i = 0; i < 4; ++i) {
    ConversationMessage message;
    message.id = std::string(31, 'a') + std::to_string(i);
    message.conversation_id = conversation.id;
    message.role = "user";
    message.content = "m" + std::to_string(i);
    message.created_at = *parse_time(times[i]);
    insert_record(w, message);
  }
  std::vector<std::string> expected = {"m1", "m3", "m0", "m2"};
  std::vector<std::string> listed;
  for (const auto& message : list_messages(w, conversation.id)) listed.push_back(message.content);
  EXPECT_EQ(listed, expected);

  // Also inside a transaction the caller holds.
  auto transaction = w.begin_immediate();
  add_message(w, conversation.id, "assistant", "m4");
  listed.clear();
  for (const auto& message : list_messages(w, conversation.id)) listed.push_back(message.content);
  expected.push_back("m4");
  EXPECT_EQ(listed, expected);
}

TEST_F(StoreTest, MessagePagesUseTimeAndIdAsCursorAcrossEqualTimes) {
  auto w = work();
  const auto conversation = create_conversation(w, "b1", true);
  const auto other = create_conversation(w, "b1", true);
  struct Row { const char* id; const char* role; const char* at; };
  // Inserted out of id order: only the cursor, not the insertion order, may decide.
  const Row rows[] = {
      {"00000000000000000000000000000003", "user", "2024-01-01 10:00:02.000000"},
      {"00000000000000000000000000000001", "user", "2024-01-01 10:00:01.000000"},
      {"00000000000000000000000000000002", "assistant", "2024-01-01 10:00:02.000000"},
      {"00000000000000000000000000000004", "tool", "2024-01-01 10:00:02.000000"},
      {"00000000000000000000000000000005", "assistant", "2024-01-01 10:00:03.000000"},
  };
  for (const auto& row : rows) {
    ConversationMessage message;
    message.id = row.id;
    message.conversation_id = conversation.id;
    message.role = row.role;
    message.content = row.id;
    message.created_at = *parse_time(row.at);
    insert_record(w, message);
  }
  add_message(w, other.id, "user", "elsewhere");

  const auto ids = [&](const MessagePageQuery& query) {
    std::string out;
    for (const auto& message : list_message_page(w, conversation.id, query)) out += message.id.back();
    return out;
  };
  const auto at = [](const char* text) { return *parse_time(text); };
  const std::string tie = "2024-01-01 10:00:02.000000";
  const std::string first_at_tie = "00000000-0000-0000-0000-000000000002";
  const std::string last_at_tie = "00000000000000000000000000000003";
  struct Case { const char* name; MessagePageQuery query; std::string expected; };
  const Case cases[] = {
      {"all, oldest first, no tools", {}, "1235"},
      {"with tools", {.include_tools = true}, "12345"},
      {"newest first", {.newest_first = true}, "5321"},
      {"first page", {.limit = 2}, "12"},
      // The next page after the first message of a tie still holds the second one.
      {"since with id continues inside a tie", {.since = at(tie.c_str()), .since_id = first_at_tie, .limit = 2}, "35"},
      {"since with id, tools included", {.since = at(tie.c_str()), .since_id = first_at_tie, .include_tools = true},
       "345"},
      {"since alone skips the whole tie", {.since = at(tie.c_str())}, "5"},
      {"before with id, newest first", {.before = at(tie.c_str()), .before_id = last_at_tie, .newest_first = true},
       "21"},
      {"before alone", {.before = at(tie.c_str())}, "1"},
      {"between two cursors", {.since = at("2024-01-01 10:00:01"), .since_id = std::string(32, '0'),
                               .before = at("2024-01-01 10:00:03"), .before_id = std::string(32, 'f')},
       "1235"},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(c.query), c.expected) << c.name;
}

TEST_F(StoreTest, UnreadCountsArePerViewerAndIgnoreToolMessages) {
  auto w = work();
  const auto a = create_conversation(w, "b1", true);
  const auto b = create_conversation(w, "b1", true);
  const auto quiet = create_conversation(w, "b1", true);
  add_message(w, a.id, "user", "1");
  add_message(w, a.id, "tool", "t");
  const auto seen = add_message(w, a.id, "assistant", "2");
  add_message(w, b.id, "tool", "only a tool message before");
  add_message(w, b.id, "user", "1");
  add_message(w, quiet.id, "tool", "t");

  const std::vector<std::string> ids = {a.id, b.id, quiet.id};
  using Counts = std::map<std::string, std::int64_t>;
  EXPECT_EQ(count_unread_by_conversation(w, ids, "local"), (Counts{{a.id, 2}, {b.id, 1}}));

  mark_conversation_read(w, a.id, "local", seen.created_at);
  add_message(w, a.id, "assistant", "3");
  EXPECT_EQ(count_unread_by_conversation(w, ids, "local"), (Counts{{a.id, 1}, {b.id, 1}}));
  // Another viewer keeps its own marker.
  EXPECT_EQ(count_unread_by_conversation(w, ids, "basic:ann"), (Counts{{a.id, 3}, {b.id, 1}}));

  // Marking again moves the one marker rather than adding a second.
  const auto marker = mark_conversation_read(w, a.id, "local");
  EXPECT_EQ(marker.last_read_at, marker.updated_at);
  EXPECT_EQ(count_unread_by_conversation(w, ids, "local"), (Counts{{b.id, 1}}));
  SQLite::Statement markers(w.db(), "SELECT COUNT(*) FROM conversationreadstate");
  markers.executeStep();
  EXPECT_EQ(markers.getColumn(0).getInt(), 1);

  EXPECT_TRUE(count_unread_by_conversation(w, {}, "local").empty());
}

}  // namespace
