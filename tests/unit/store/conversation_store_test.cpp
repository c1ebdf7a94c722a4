/*
 * Tests conversation lookup by external id, filtered listing and counting, touching, metric
 * updates and not-found messages, and checks that cached counts and totals see writes from other
 * connections. Bot and key ids are plain 32-character strings, and no bot rows are created because
 * conversations only store the id. The last test keeps one reader unit of work open while writes
 * arrive through that same connection, a second pooled connection and a separate Engine on the
 * same file. It reads count_conversations and bots_aggregate_metrics after each write.
 */
#include "store/bot_store.hpp"
#include "store/conversation_store.hpp"
#include "store/message_store.hpp"
#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

using namespace ombrix;
using ombrix::test::StoreTest;

namespace {

constexpr const char* kBot = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr const char* kOtherBot = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
constexpr const char* kKeyA = "cccccccccccccccccccccccccccccccc";
constexpr const char* kKeyB = "dddddddddddddddddddddddddddddddd";

TEST_F(StoreTest, ExternalIdLookupHonoursTheClientKeyOnlyWhenGiven) {
  auto w = work();
  const auto first = get_or_create_conversation_by_external_id(w, kBot, false, std::string(kKeyA), "ext-1");
  EXPECT_EQ(first.external_id, "ext-1");
  EXPECT_EQ(first.client_key_id, kKeyA);
  EXPECT_FALSE(first.test_flag);

  // Same bot, external id and key (the key in hyphenated form): the same row.
  const auto again = get_or_create_conversation_by_external_id(
      w, kBot, false, std::string("cccccccc-cccc-cccc-cccc-cccccccccccc"), "ext-1");
  EXPECT_EQ(again.id, first.id);

  // Another client key: a second conversation.
  const auto other_key = get_or_create_conversation_by_external_id(w, kBot, false, std::string(kKeyB), "ext-1");
  EXPECT_NE(other_key.id, first.id);

  // Without a client key any key's conversation matches: the first one.
  const auto any_key = get_conversation_by_external_id(w, kBot, std::nullopt, "ext-1");
  ASSERT_TRUE(any_key);
  EXPECT_EQ(any_key->id, first.id);

  // Another bot, an unknown id and an empty id find nothing.
  EXPECT_FALSE(get_conversation_by_external_id(w, kOtherBot, std::nullopt, "ext-1"));
  EXPECT_FALSE(get_conversation_by_external_id(w, kBot, std::string(kKeyA), "ext-2"));
  EXPECT_FALSE(get_conversation_by_external_id(w, kBot, std::nullopt, ""));
  // Only two rows exist, because the repeated call found the first one.
  EXPECT_EQ(count_conversations(w), 2);
}

TEST_F(StoreTest, ListAndCountApplyTheSameFiltersNewestFirst) {
  auto w = work();
  auto test_conv = create_conversation(w, kBot, true);
  auto live_conv = create_conversation(w, kBot, false);
  auto group = create_conversation(w, kBot, true);
  // Marks one conversation as a group with raw SQL so the group filter has something to exclude.
  SQLite::Statement make_group(w.db(), "UPDATE conversation SET is_group = 1 WHERE id = ?");
  make_group.bind(1, group.id);
  make_group.exec();
  auto other = create_conversation(w, kOtherBot, true);
  touch_conversation(w, test_conv);  // now the most recently updated

  struct Case {
    const char* name;
    ConversationFilter filter;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"all", {}, {test_conv.id, other.id, group.id, live_conv.id}},
      {"by bot (hyphenated id)", {.bot_id = "aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa"},
       {test_conv.id, group.id, live_conv.id}},
      {"test only", {.test_flag = true}, {test_conv.id, other.id, group.id}},
      {"live only", {.test_flag = false}, {live_conv.id}},
      {"without groups", {.bot_id = kBot, .include_groups = false}, {test_conv.id, live_conv.id}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    for (const auto& conversation : list_conversations(w, c.filter)) ids.push_back(conversation.id);
    EXPECT_EQ(ids, c.expected) << c.name;
    EXPECT_EQ(count_conversations(w, c.filter), static_cast<std::int64_t>(c.expected.size())) << c.name;
  }
  // With arguments 2 and 1 the call yields the second and third entries of the full order,
  // skipping test_conv.
  const auto page = list_conversations(w, {}, 2, 1);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].id, other.id);
  EXPECT_EQ(page[1].id, group.id);
}

TEST_F(StoreTest, TouchSetsOnlyTheGivenSummaryColumns) {
  auto w = work();
  auto conversation = create_conversation(w, kBot, true);
  EXPECT_EQ(conversation.created_at, conversation.updated_at);
  const UtcTime at = *parse_time("2024-05-01 12:00:00.123456");
  // The first touch sets the time and preview; the second, given neither, leaves them as they are
  // and only refreshes updated_at, which is also written back into conversation.
  touch_conversation(w, conversation, at, std::string("hi"));
  touch_conversation(w, conversation);
  const auto stored = get_conversation(w, conversation.id);
  EXPECT_EQ(stored.last_message_at, at);
  EXPECT_EQ(stored.last_message_preview, "hi");
  EXPECT_EQ(stored.updated_at, conversation.updated_at);
  EXPECT_GT(stored.updated_at, stored.created_at);
}

TEST_F(StoreTest, MetricsAddIncrementsAndOverwriteTimings) {
  auto w = work();
  const auto conversation = create_conversation(w, kBot, true);
  update_conversation_metrics(w, conversation.id,
                              {.add_input_tokens_est = 10, .add_output_tokens_est = 5, .add_cost_usd_est = 0.25,
                               .last_asr_ms = 100, .last_llm_ttfb_ms = 200, .last_total_ms = 900});
  // Token and cost figures accumulate, 10 + 3 = 13, whereas this call's timings replace every
  // timing from the first call.
  update_conversation_metrics(w, conversation.id, {.add_input_tokens_est = 3, .last_llm_total_ms = 50});
  const auto stored = get_conversation(w, conversation.id);
  EXPECT_EQ(stored.llm_input_tokens_est, 13);
  EXPECT_EQ(stored.llm_output_tokens_est, 5);
  EXPECT_DOUBLE_EQ(stored.cost_usd_est, 0.25);
  // Timings describe the last turn only: the ones not given are now null.
  EXPECT_EQ(stored.last_asr_ms, std::nullopt);
  EXPECT_EQ(stored.last_llm_ttfb_ms, std::nullopt);
  EXPECT_EQ(stored.last_llm_total_ms, 50);
  EXPECT_EQ(stored.last_total_ms, std::nullopt);
  EXPECT_GT(stored.updated_at, conversation.updated_at);
}

TEST_F(StoreTest, LookupsByIdReportTheirOwnNotFoundMessage) {
  auto w = work();
  const std::string missing = "0123456789abcdef0123456789abcdef";
  // Returns what() of a NotFoundError thrown by call, or "no error" when nothing is thrown.
  auto message_of = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const NotFoundError& error) {
      return error.what();
    }
    return "no error";
  };
  EXPECT_EQ(message_of([&] { get_conversation(w, missing); }), "Conversation not found");
  EXPECT_EQ(message_of([&] { update_conversation_metrics(w, missing, {}); }), "Conversation not found");
  EXPECT_EQ(message_of([&] { merge_conversation_metadata(w, missing, Json::object()); }), "Conversation not found");
}

}  // namespace

namespace {

// Counts and per-bot totals are kept per connection while nothing changes: a
// write through the same connection, another pooled connection or another
// engine on the file must each show at once.
TEST_F(StoreTest, KeptCountsAndTotalsFollowEveryWriter) {
  auto reader = work();
  // Both lambdas query through the reader's connection on every call, and tokens gives 0 while the
  // bot has no entry in the totals.
  const auto conversations = [&] { return count_conversations(reader, {.bot_id = std::string(kBot)}); };
  const auto tokens = [&] {
    const auto totals = bots_aggregate_metrics(reader);
    return totals.count(kBot) ? totals.at(kBot).input_tokens : 0;
  };
  EXPECT_EQ(conversations(), 0);
  EXPECT_EQ(tokens(), 0);

  const Conversation own = create_conversation(reader, kBot, true);
  EXPECT_EQ(conversations(), 1);
  update_conversation_metrics(reader, own.id, {.add_input_tokens_est = 5});
  EXPECT_EQ(tokens(), 5);

  {
    auto other = work();  // a second pooled connection while the reader holds the first
    const Conversation second = create_conversation(other, kBot, true);
    update_conversation_metrics(other, second.id, {.add_input_tokens_est = 7});
  }
  // The second connection's writes show on the reader's next query: 5 + 7 = 12 tokens.
  EXPECT_EQ(conversations(), 2);
  EXPECT_EQ(tokens(), 12);

  Engine elsewhere("sqlite:///" + (dir_.path() / "store.db").string());
  {
    // A unit of work on a different Engine over the same file, whose write must still be visible
    // to the reader.
    UnitOfWork outside(elsewhere);
    create_conversation(outside, kBot, false);
  }
  EXPECT_EQ(conversations(), 3);
  // Only the conversation written through the other engine is non-test, so this count of 1 shows
  // the write came from there.
  EXPECT_EQ(count_conversations(reader, {.bot_id = std::string(kBot), .test_flag = false}), 1);
}

}  // namespace
