#include "common/uuid.hpp"
#include "store/bot_store.hpp"
#include "store/conversation_store.hpp"
#include "store/demo_seed.hpp"
#include "store/message_store.hpp"
#include "store/record_sql.hpp"
#include "support/store_fixture.hpp"
#include "store_test_helpers.hpp"
#include "support/scoped_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

using namespace ombrix;
using ombrix::test::LogCapture;
using ombrix::test::ScopedEnv;
using ombrix::test::StoreTest;

namespace {

std::vector<Conversation> demo_groups(UnitOfWork& w) {
  return select_records<Conversation>(w.db(), "WHERE is_group = 1 AND group_title = ?",
                                      {std::string(DEMO_GROUP_TITLE)});
}

Bot bot_named(UnitOfWork& w, const std::string& name) {
  return select_first<Bot>(w.db(), "WHERE name = ? ORDER BY rowid", {name}).value();
}

class DemoSeedTest : public StoreTest {
 protected:
  void SetUp() override {}  // each test decides when the database is prepared
  void start() {
    engine_ = std::make_unique<Engine>("sqlite:///" + (dir_.path() / "store.db").string());
    init_db(*engine_, seed_demo_data);
  }
  ScopedEnv seed_{"CORVANTA_SEED_DEMO", "1"};
};

TEST_F(DemoSeedTest, SeedsTheGroupItsMirrorsAndTheTimelineExactly) {
  LogCapture log("corvanta.db");
  start();
  auto w = work();
  const auto groups = demo_groups(w);
  ASSERT_EQ(groups.size(), 1u);
  const Conversation& group = groups[0];
  const Bot pm = bot_named(w, "PM"), sde1 = bot_named(w, "SDE1"), sde2 = bot_named(w, "SDE2");

  for (const Bot* bot : {&pm, &sde1, &sde2}) {
    EXPECT_EQ(bot->system_prompt, demo_bot_prompt(bot->name));
    EXPECT_EQ(bot->start_message_mode, "static");
    EXPECT_EQ(bot->start_message_text, "Hi! I'm " + bot->name + ".");
    EXPECT_EQ(bot->enable_data_agent, bot->name == "SDE1");
  }
  EXPECT_EQ(group.bot_id, pm.id);
  EXPECT_TRUE(group.test_flag);
  EXPECT_EQ(group.group_bots_json,
            dump_json(Json::array({{{"id", uuid_hyphenated(pm.id)}, {"name", "PM"}, {"slug", "pm"}},
                                   {{"id", uuid_hyphenated(sde1.id)}, {"name", "SDE1"}, {"slug", "sde1"}},
                                   {{"id", uuid_hyphenated(sde2.id)}, {"name", "SDE2"}, {"slug", "sde2"}}})));

  // One mirror per member, recorded in the group's metadata.
  const Json metadata = Json::parse(group.metadata_json);
  EXPECT_EQ(metadata.at("demo_seed"), "pm_sde");
  std::map<std::string, Conversation> mirror;  // bot name → mirror
  for (const Bot* bot : {&pm, &sde1, &sde2}) {
    const std::string mirror_id = metadata.at("group_individual_conversations").at(uuid_hyphenated(bot->id));
    mirror[bot->name] = get_conversation(w, mirror_id);
    const Conversation& m = mirror[bot->name];
    EXPECT_EQ(m.bot_id, bot->id);
    EXPECT_FALSE(m.is_group);
    EXPECT_TRUE(m.test_flag);
    EXPECT_EQ(m.metadata_json, dump_json(Json{{"group_parent_id", uuid_hyphenated(group.id)},
                                              {"group_bot_id", uuid_hyphenated(bot->id)},
                                              {"group_bot_name", bot->name}}));
  }
  EXPECT_EQ(count_conversations(w), 4);

  // The timeline: eight messages two seconds apart from two seconds after the
  // last mirror was created.
  const auto timeline = list_messages(w, group.id);
  ASSERT_EQ(timeline.size(), 8u);
  const auto t0 = mirror["SDE2"].created_at + std::chrono::seconds(2);
  const char* roles[] = {"user", "assistant", "assistant", "tool", "tool", "assistant", "assistant", "assistant"};
  const char* senders[] = {"User", "PM", "SDE1", "SDE1", "SDE1", "SDE1", "SDE2", "PM"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(timeline[i].role, roles[i]) << i;
    EXPECT_EQ(timeline[i].sender_name, senders[i]) << i;
    EXPECT_EQ(timeline[i].created_at, t0 + std::chrono::seconds(2 * i)) << i;
  }
  EXPECT_EQ(timeline[0].sender_bot_id, std::nullopt);
  EXPECT_EQ(timeline[1].sender_bot_id, pm.id);
  EXPECT_EQ(timeline[6].sender_bot_id, sde2.id);
  EXPECT_EQ(timeline[0].content,
            "I want a weekly competitor digest for AI voice bots. Pull updates from 5 sources, summarize, and save "
            "a markdown report.");
  EXPECT_EQ(timeline[2].content,
            "On it. I\u2019ll use the Isolated Workspace to generate a script and a report template, then share "
            "results for review.");
  EXPECT_TRUE(timeline[1].content.ends_with(
      "summaries.\n@sde1: implement a workflow that pulls 5 sources, summarizes them, and writes report.md. Ask me "
      "if you need a source list."));
  EXPECT_TRUE(timeline[5].content.ends_with("\n@sde2: review against the PM\u2019s requirements."));
  EXPECT_EQ(timeline[6].content,
            "Reviewed: matches requirements (5 sources, summaries, markdown report). No changes needed. @pm good to "
            "ship.");
  EXPECT_TRUE(timeline[7].content.ends_with("Let me know if you want a cron schedule."));
  EXPECT_TRUE(timeline[3].content.starts_with(R"({"tool": "give_command_to_data_agent", "arguments": {"cmd": )"));
  EXPECT_TRUE(timeline[4].content.starts_with(
      R"({"tool": "give_command_to_data_agent", "result": {"ok": true, "result_text": )"));

  // Mirrors: PM holds 1 and 7, SDE1 2, 3 and 5 (the call, not the result), SDE2 6 - same time and content.
  const std::map<std::string, std::vector<int>> expected = {{"PM", {1, 7}}, {"SDE1", {2, 3, 5}}, {"SDE2", {6}}};
  for (const auto& [name, indexes] : expected) {
    const auto copies = list_messages(w, mirror[name].id);
    ASSERT_EQ(copies.size(), indexes.size()) << name;
    for (std::size_t k = 0; k < indexes.size(); ++k) {
      const auto& original = timeline[indexes[k]];
      EXPECT_EQ(copies[k].content, original.content) << name;
      EXPECT_EQ(copies[k].role, original.role) << name;
      EXPECT_EQ(copies[k].created_at, original.created_at) << name;
      EXPECT_EQ(copies[k].sender_bot_id, original.sender_bot_id) << name;
      EXPECT_NE(copies[k].id, original.id) << name;
    }
  }

  // Seeded through the back door: no summary, and the group's time is the end of the timeline.
  EXPECT_EQ(group.last_message_at, std::nullopt);
  EXPECT_EQ(group.last_message_preview, "");
  EXPECT_EQ(mirror["PM"].last_message_at, std::nullopt);
  EXPECT_EQ(group.updated_at, t0 + std::chrono::seconds(16));
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "init_db: demo seed created (PM/SDE1/SDE2 group)"), lines.end());
}

TEST_F(DemoSeedTest, SecondStartAddsNothingAndOnlyRefreshesOutdatedPrompts) {
  start();
  {
    auto w = work();
    const Bot sde2 = bot_named(w, "SDE2");
    update_bot(w, sde2.id, Json{{"system_prompt", "You are SDE2. Say something."}, {"openai_tts_voice", "echo"}});
    update_bot(w, bot_named(w, "PM").id, Json{{"system_prompt", "My own PM prompt. <no_reply>"}});
  }
  LogCapture log("corvanta.db");
  start();
  auto w = work();
  EXPECT_EQ(demo_groups(w).size(), 1u);
  EXPECT_EQ(count_conversations(w), 4);
  EXPECT_EQ(list_bots(w).size(), 3u);
  const Bot sde2 = bot_named(w, "SDE2");
  EXPECT_EQ(sde2.system_prompt, demo_bot_prompt("SDE2"));  // lacked <no_reply>
  EXPECT_EQ(sde2.openai_tts_voice, "echo");
  EXPECT_EQ(bot_named(w, "PM").system_prompt, "My own PM prompt. <no_reply>");  // still current
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "init_db: demo seed exists; checking prompts"), lines.end());
  SQLite::Statement messages(w.db(), "SELECT COUNT(*) FROM conversationmessage");
  messages.executeStep();
  EXPECT_EQ(messages.getColumn(0).getInt(), 14);  // 8 in the group, 2 + 3 + 1 in the mirrors
}

TEST_F(DemoSeedTest, ReusesAUsersOwnBotNamedPm) {
  {
    engine_ = std::make_unique<Engine>("sqlite:///" + (dir_.path() / "store.db").string());
    ScopedEnv no_seed("CORVANTA_SEED_DEMO", std::nullopt);
    init_db(*engine_, seed_demo_data);
    auto w = work();
    EXPECT_EQ(count_conversations(w), 0);  // not asked for: nothing seeded
    Bot own;
    own.name = "PM";
    own.system_prompt = "You are a facilitator. <no_reply>";
    own.openai_model = "gpt-5";
    create_bot(w, own);
  }
  start();
  auto w = work();
  const auto pms = select_records<Bot>(w.db(), "WHERE name = 'PM'");
  ASSERT_EQ(pms.size(), 1u);
  EXPECT_EQ(pms[0].openai_model, "gpt-5");
  EXPECT_EQ(pms[0].system_prompt, demo_bot_prompt("PM"));  // "facilitator" marks an old demo prompt
  EXPECT_EQ(pms[0].start_message_mode, "llm");             // nothing else of the user's bot changes
  EXPECT_EQ(demo_groups(w).at(0).bot_id, pms[0].id);
}

TEST(DemoPrompt, OutdatedMarkers) {
  struct Case {
    const char* prompt;
    bool outdated;
  };
  const Case cases[] = {
      {"Current prompt. <no_reply>", false},
      {"Use dispatch_assistants. <no_reply>", true},
      {"You are the FACILITATOR. <no_reply>", true},
      {"Please Mention @SDE2 for reviews. <no_reply>", true},
      {"mention @pm when done <no_reply>", true},
      {"Mention @sde1 is fine <no_reply>", false},
      {"No marker at all", true},
  };
  for (const auto& c : cases) EXPECT_EQ(demo_prompt_outdated(c.prompt), c.outdated) << c.prompt;
  for (const char* name : {"PM", "SDE1", "SDE2"}) EXPECT_FALSE(demo_prompt_outdated(demo_bot_prompt(name))) << name;
}

}  // namespace
