/*
 * Exercises the store functions for bots, provider and client keys, git tokens, integration tools
 * and app settings against the StoreTest fixture's database. Each test opens a unit of work with
 * work(), passes it to every store call, and then checks rows either through the store's own
 * getters or through raw COUNT queries that count_rows runs on the same connection. Ids are
 * 32-character hex strings, and lookups also accept the hyphenated form. Missing rows are checked
 * by the exact NotFoundError text each getter throws.
 */
#include "common/uuid.hpp"
#include "config/crypto_box.hpp"
#include "store/app_settings_store.hpp"
#include "store/bot_store.hpp"
#include "store/conversation_store.hpp"
#include "store/integration_tool_store.hpp"
#include "store/key_store.hpp"
#include "store/message_store.hpp"
#include "store/read_state_store.hpp"
#include "store/record_sql.hpp"
#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

using namespace ombrix;
using ombrix::test::StoreTest;

namespace {

// Runs a single-value query such as SELECT COUNT(*) on the unit of work's connection and returns
// the first column of the first row as a 64-bit integer.
std::int64_t count_rows(UnitOfWork& w, const std::string& sql) {
  SQLite::Statement query(w.db(), sql);
  query.executeStep();
  return query.getColumn(0).getInt64();
}

// Returns the what() text of a NotFoundError thrown by call, or "no error" when call returns
// normally; any other exception passes through to the test.
template <class Call>
std::string not_found_message(Call&& call) {
  try {
    call();
  } catch (const NotFoundError& error) {
    return error.what();
  }
  return "no error";
}

TEST_F(StoreTest, BotsRoundTripEveryColumnAndListNewestUpdatedFirst) {
  auto w = work();
  Bot bot;
  bot.name = "Ünïcode bot";
  bot.openai_tts_speed = 1.25;
  bot.history_window_turns = 4;
  bot.enable_host_shell = true;
  const Bot first = create_bot(w, bot);
  // Ids come back as 32 unhyphenated characters, yet get_bot below is handed the hyphenated form
  // and still finds the row.
  EXPECT_EQ(first.id.size(), 32u);
  EXPECT_EQ(first.created_at, first.updated_at);
  const Bot second = create_bot(w, Bot{.name = "second"});

  const Bot stored = get_bot(w, uuid_hyphenated(first.id));
  EXPECT_EQ(stored.name, "Ünïcode bot");
  EXPECT_DOUBLE_EQ(stored.openai_tts_speed, 1.25);
  EXPECT_EQ(stored.history_window_turns, 4);
  EXPECT_TRUE(stored.enable_host_shell);
  // A field left unset on the input keeps Bot's own default after the round trip.
  EXPECT_EQ(stored.system_prompt, Bot{}.system_prompt);
  EXPECT_EQ(stored.created_at, first.created_at);

  // list_bots orders by last update, so the later-created bot leads until the first one is
  // updated.
  EXPECT_EQ(list_bots(w).front().id, second.id);
  update_bot(w, first.id, Json{{"openai_tts_voice", "nova"}});
  EXPECT_EQ(list_bots(w).front().id, first.id);
}

TEST_F(StoreTest, UpdateBotAssignsOnlyKnownColumnsWithValuesOfTheirKind) {
  auto w = work();
  const Bot bot = create_bot(w, Bot{.name = "patched"});
  // The integer 2 is accepted for a floating column and read back as 2.0, and the prompt text
  // containing SQL is stored verbatim as a value.
  const Bot updated = update_bot(w, bot.id,
                                 Json{{"name", "renamed"}, {"history_window_turns", 8}, {"openai_tts_speed", 2},
                                      {"enable_data_agent", true}, {"system_prompt", "x'); DROP TABLE bot; --"}});
  EXPECT_EQ(updated.name, "renamed");
  EXPECT_EQ(updated.history_window_turns, 8);
  EXPECT_DOUBLE_EQ(updated.openai_tts_speed, 2.0);
  EXPECT_TRUE(updated.enable_data_agent);
  EXPECT_GT(updated.updated_at, bot.updated_at);
  EXPECT_EQ(get_bot(w, bot.id).system_prompt, "x'); DROP TABLE bot; --");

  // Each patch must be rejected as a whole: malformed or unknown names, the id and created_at
  // columns, a mistyped value even after a valid one, null for a required column, and an array
  // instead of an object.
  const Json rejected[] = {
      Json{{"name = 'x', id", "y"}},           // SQL in a field name
      Json{{"no_such_field", 1}},              // unknown column
      Json{{"id", "ffffffffffffffffffffffffffffffff"}},
      Json{{"created_at", "2020-01-01 00:00:00.000000"}},
      Json{{"name", "ok"}, {"history_window_turns", "many"}},  // wrong kind, after a valid entry
      Json{{"name", nullptr}},                 // null for a required column
      Json::array(),
  };
  for (const auto& patch : rejected) {
    EXPECT_THROW(update_bot(w, bot.id, patch), std::invalid_argument) << patch.dump();
  }
  EXPECT_EQ(get_bot(w, bot.id).name, "renamed");  // nothing of a rejected patch was written
  EXPECT_EQ(count_rows(w, "SELECT COUNT(*) FROM bot"), 1);
  // An empty patch on an unknown id still reports the missing bot rather than silently doing
  // nothing.
  EXPECT_EQ(not_found_message([&] { update_bot(w, "ffffffffffffffffffffffffffffffff", Json::object()); }),
            "Bot not found");
  EXPECT_EQ(not_found_message([&] { get_bot(w, "ffffffffffffffffffffffffffffffff"); }), "Bot not found");
}

TEST_F(StoreTest, DeleteBotRemovesItsConversationsMessagesAndToolsOnly) {
  auto w = work();
  const Bot doomed = create_bot(w, Bot{.name = "doomed"});
  const Bot keeper = create_bot(w, Bot{.name = "keeper"});
  const auto own = create_conversation(w, doomed.id, true);
  add_message(w, own.id, "user", "bye");
  mark_conversation_read(w, own.id, "local");
  SQLite::Statement action(w.db(),
                           "INSERT INTO hostaction (id, conversation_id, action_type, payload_json, status, stdout, "
                           "stderr, error, created_at, updated_at) VALUES ('h1', ?, 'shell', '{}', 'pending', '', "
                           "'', '', '2024-01-01 00:00:00.000000', '2024-01-01 00:00:00.000000')");
  action.bind(1, own.id);
  action.exec();
  const auto kept = create_conversation(w, keeper.id, true);
  add_message(w, kept.id, "user", "stay");
  // A group led by the keeper that lists the doomed bot as a member stays.
  auto group = create_conversation(w, keeper.id, true);
  merge_conversation_metadata(w, group.id, Json{{"members", Json::array({doomed.id})}});
  create_integration_tool(w, IntegrationTool{.bot_id = doomed.id, .name = "t1", .url = "http://x"});
  create_integration_tool(w, IntegrationTool{.bot_id = keeper.id, .name = "t2", .url = "http://y"});

  delete_bot(w, "ffffffffffffffffffffffffffffffff");  // unknown: nothing happens
  EXPECT_EQ(count_rows(w, "SELECT COUNT(*) FROM bot"), 2);

  delete_bot(w, uuid_hyphenated(doomed.id));
  EXPECT_EQ(count_rows(w, "SELECT COUNT(*) FROM bot"), 1);
  // Two conversations remain, the keeper's own and the group it leads, and the doomed bot's
  // message and tool are gone; its read state and host action rows stay, one each.
  EXPECT_EQ(count_rows(w, "SELECT COUNT(*) FROM conversation"), 2);
  EXPECT_EQ(count_rows(w, "SELECT COUNT(*) FROM conversationmessage"), 1);
  EXPECT_EQ(count_rows(w, "SELECT COUNT(*) FROM integrationtool"), 1);
  EXPECT_EQ(count_rows(w, "SELECT COUNT(*) FROM conversationreadstate"), 1);
  EXPECT_EQ(count_rows(w, "SELECT COUNT(*) FROM hostaction"), 1);
}

TEST_F(StoreTest, StatisticsSumPerBotAndAverageOnlySetTimings) {
  auto w = work();
  const std::string a = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", b = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  const auto a1 = create_conversation(w, a, true);
  const auto a2 = create_conversation(w, a, false);
  create_conversation(w, a, true);  // no figures at all
  const auto b1 = create_conversation(w, b, true);
  update_conversation_metrics(w, a1.id, {.add_input_tokens_est = 10, .add_output_tokens_est = 4,
                                         .add_cost_usd_est = 0.5, .last_llm_ttfb_ms = 100, .last_total_ms = 7});
  update_conversation_metrics(w, a2.id, {.add_input_tokens_est = 5, .add_cost_usd_est = 0.25,
                                         .last_llm_ttfb_ms = 201, .last_llm_total_ms = 3});
  update_conversation_metrics(w, b1.id, {.add_output_tokens_est = 2});

  // Totals are keyed by the bot ids found on conversations, since no bot rows exist here. Averages
  // count only conversations whose timing is set: ttfb (100 + 201) / 2 = 150.5 truncates to 150,
  // the two other averages each come from one conversation, and bot b has none.
  const auto stats = bots_aggregate_metrics(w);
  ASSERT_EQ(stats.size(), 2u);
  const BotStats& sa = stats.at(a);
  EXPECT_EQ(sa.conversations, 3);
  EXPECT_EQ(sa.input_tokens, 15);
  EXPECT_EQ(sa.output_tokens, 4);
  EXPECT_DOUBLE_EQ(sa.cost_usd, 0.75);
  EXPECT_EQ(sa.avg_llm_ttfb_ms, 150);  // 150.5 truncated, over the two that have one
  EXPECT_EQ(sa.avg_llm_total_ms, 3);
  EXPECT_EQ(sa.avg_total_ms, 7);
  const BotStats& sb = stats.at(b);
  EXPECT_EQ(sb.conversations, 1);
  EXPECT_EQ(sb.output_tokens, 2);
  EXPECT_EQ(sb.avg_llm_ttfb_ms, std::nullopt);
  EXPECT_EQ(sb.avg_llm_total_ms, std::nullopt);
  EXPECT_EQ(sb.avg_total_ms, std::nullopt);
}

TEST_F(StoreTest, ProviderKeysAreEncryptedWithHintsAndTheNewestIsUsed) {
  auto w = work();
  // Each CryptoBox gets a freshly generated key, so ciphertext written through one cannot be
  // opened by another.
  const CryptoBox box(generate_fernet_key());
  // With no key stored for the provider the lookup is empty rather than an error.
  EXPECT_FALSE(decrypt_provider_key(w, box, "openai"));
  const auto old_key = create_key(w, box, "openai", "old", "sk-old-0000000000");
  const auto key = create_key(w, box, "openai", "main", " sk-live-1234567890abcd ");
  create_key(w, box, "openrouter", "or", "short");

  // The hint keeps the first six and last four characters of the trimmed secret with eight
  // asterisks between them, while the five-character secret becomes five asterisks only.
  EXPECT_EQ(key.hint, "sk-liv********abcd");  // built from the trimmed key
  EXPECT_EQ(get_key(w, key.id).hint, "sk-liv********abcd");
  EXPECT_EQ(list_keys(w, std::string("openrouter")).front().hint, "*****");
  // Not stored in clear, and decrypted exactly as given (spaces included).
  const auto stored = get_key(w, key.id);
  EXPECT_EQ(stored.secret_ciphertext.find("sk-live"), std::string::npos);
  EXPECT_EQ(decrypt_provider_key(w, box, "openai"), " sk-live-1234567890abcd ");
  // The latest key is the newest one created, and the per-provider list is newest first, so the
  // older key comes last.
  EXPECT_EQ(get_latest_key(w, "openai")->id, key.id);
  EXPECT_FALSE(get_latest_key(w, ""));
  EXPECT_EQ(list_keys(w).size(), 3u);
  EXPECT_EQ(list_keys(w, std::string("openai")).back().id, old_key.id);

  // Another box cannot read it.
  const CryptoBox other(generate_fernet_key());
  EXPECT_THROW(decrypt_provider_key(w, other, "openai"), CryptoError);

  // Deleting twice is allowed, and once the newest key is gone the older one is what gets
  // decrypted.
  delete_key(w, key.id);
  delete_key(w, key.id);
  EXPECT_EQ(decrypt_provider_key(w, box, "openai"), "sk-old-0000000000");
  EXPECT_EQ(not_found_message([&] { get_key(w, key.id); }), "API key not found");
}

TEST_F(StoreTest, ClientKeysKeepOnlyTheHashAndVerifyByIt) {
  auto w = work();
  // Known SHA-256 vectors.
  EXPECT_EQ(client_key_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(client_key_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // Origins are trimmed and bot ids are stored as a JSON array; without a list the column holds an
  // empty array.
  const auto key = create_client_key(w, "site", "pk_live_abcdefghijkl", "  https://a.example  ",
                                     std::vector<std::string>{"b-1", "b-2"});
  EXPECT_EQ(key.secret_hash, client_key_hash("pk_live_abcdefghijkl"));
  EXPECT_EQ(key.hint, "pk_liv********ijkl");
  EXPECT_EQ(key.allowed_origins, "https://a.example");
  EXPECT_EQ(get_client_key(w, key.id).allowed_bot_ids_json, R"(["b-1","b-2"])");
  EXPECT_EQ(create_client_key(w, "bare", "other-secret").allowed_bot_ids_json, "[]");

  // Verification hashes the presented secret and compares it with stored hashes, so an extra
  // leading space or an empty secret finds nothing.
  EXPECT_EQ(verify_client_key(w, "pk_live_abcdefghijkl")->id, key.id);
  EXPECT_FALSE(verify_client_key(w, " pk_live_abcdefghijkl"));  // hashed exactly as passed
  EXPECT_FALSE(verify_client_key(w, ""));
  EXPECT_EQ(list_client_keys(w).size(), 2u);

  // A second delete of the same key is a no-op, and a deleted key no longer verifies.
  delete_client_key(w, key.id);
  delete_client_key(w, key.id);
  EXPECT_FALSE(verify_client_key(w, "pk_live_abcdefghijkl"));
  EXPECT_EQ(not_found_message([&] { get_client_key(w, key.id); }), "Client key not found");
}

TEST_F(StoreTest, GitTokenUpsertKeepsOneRowPerProvider) {
  auto w = work();
  EXPECT_FALSE(get_git_token(w, "github"));
  // Upserting an existing provider overwrites ciphertext and hint in the same row, keeping its id
  // and creation time and advancing updated_at.
  const auto first = upsert_git_token(w, "github", "cipher-1", "ghp_ab********wxyz");
  const auto second = upsert_git_token(w, "github", "cipher-2", "ghp_cd********0000");
  upsert_git_token(w, "gitlab", "cipher-3", "");
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.created_at, first.created_at);
  EXPECT_GT(second.updated_at, first.updated_at);
  const auto stored = get_git_token(w, "github");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->token_ciphertext, "cipher-2");
  EXPECT_EQ(stored->hint, "ghp_cd********0000");
  EXPECT_EQ(stored->updated_at, second.updated_at);
  EXPECT_EQ(count_rows(w, "SELECT COUNT(*) FROM gittoken WHERE provider = 'github'"), 1);
  // Both providers' ciphertext is stored with SQLite blob type rather than as text.
  EXPECT_EQ(count_rows(w, "SELECT COUNT(*) FROM gittoken WHERE typeof(token_ciphertext) = 'blob'"), 2);
}

TEST_F(StoreTest, IntegrationToolsFollowTheBotRules) {
  auto w = work();
  const std::string bot = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  const auto first = create_integration_tool(w, IntegrationTool{.bot_id = bot, .name = "weather", .url = "http://w"});
  const auto second = create_integration_tool(w, IntegrationTool{.bot_id = bot, .name = "news", .url = "http://n"});
  // A tool created without a schema gets an open object schema by default.
  EXPECT_EQ(get_integration_tool(w, first.id).parameters_schema_json,
            R"({"type":"object","properties":{},"additionalProperties":true})");
  // Tools are listed newest-updated first, so updating the first tool moves it back to the front.
  EXPECT_EQ(list_integration_tools(w, bot).front().id, second.id);

  const auto updated = update_integration_tool(w, first.id, Json{{"method", "POST"}, {"enabled", false}});
  EXPECT_EQ(updated.method, "POST");
  EXPECT_FALSE(get_integration_tool(w, first.id).enabled);
  EXPECT_EQ(list_integration_tools(w, bot).front().id, first.id);
  // A field name carrying SQL is rejected, as with bot patches.
  EXPECT_THROW(update_integration_tool(w, first.id, Json{{"url; DELETE FROM bot", "x"}}), std::invalid_argument);

  EXPECT_EQ(get_integration_tool_by_name(w, bot, "news")->id, second.id);
  // Name lookup is case-sensitive.
  EXPECT_FALSE(get_integration_tool_by_name(w, bot, "News"));
  delete_integration_tool(w, first.id);
  delete_integration_tool(w, first.id);
  EXPECT_EQ(not_found_message([&] { get_integration_tool(w, first.id); }), "Tool not found");
  EXPECT_EQ(not_found_message([&] { update_integration_tool(w, first.id, Json::object()); }), "Tool not found");
}

TEST_F(StoreTest, AppSettingsUpdateInPlaceKeepingTheCreationTime) {
  auto w = work();
  EXPECT_FALSE(get_app_setting(w, "widget_mode"));
  set_app_setting(w, "widget_mode", "mic");
  // Reads the raw row through select_first so updated_at can be compared across the two writes.
  const auto created = select_first<AppSetting>(w.db(), "WHERE key = ?", {std::string("widget_mode")});
  set_app_setting(w, "widget_mode", "text");
  EXPECT_EQ(get_app_setting(w, "widget_mode"), "text");
  const auto updated = select_first<AppSetting>(w.db(), "WHERE key = ?", {std::string("widget_mode")});
  // The second set changes the value in the same row without changing its updated_at, and only one
  // row exists for the key.
  EXPECT_EQ(updated->updated_at, created->updated_at);
  EXPECT_EQ(count_rows(w, "SELECT COUNT(*) FROM appsetting"), 1);
}

}  // namespace
