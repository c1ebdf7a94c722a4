/*
 * Tests the start-up routine that ensures the two built-in assistants exist, and the prompts they
 * carry. start() runs both get_or_create calls in one unit of work, as start-up does. It is run on
 * a fresh database, on one where a user has edited the bots, through a second Engine on the same
 * file, and over older or duplicate rows already present. Each run must restore the fixed fields,
 * such as prompt, shell switch, tool list, data agent and name, while keeping the user's own
 * choices such as voice, model, language and the approval flag. The prompt tests check that fixed
 * fragments appear in the expected order.
 */
#include "store/bot_store.hpp"
#include "store/builtin_bots.hpp"
#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ombrix;
using ombrix::test::StoreTest;

namespace {

// What the start-up step does: both assistants in one unit of work.
void start(Engine& engine) {
  auto w = engine.open();
  get_or_create_system_bot(w);
  get_or_create_showcase_bot(w);
}

// An exact-match filter over list_bots, used to count how many rows carry a built-in name.
std::vector<Bot> bots_named(UnitOfWork& w, std::string_view name) {
  std::vector<Bot> out;
  for (auto& bot : list_bots(w)) {
    if (bot.name == name) out.push_back(bot);
  }
  return out;
}

// Position of each fragment in the text; -1 marks a missing one.
std::vector<long> positions(const std::string& text, const std::vector<std::string>& fragments) {
  std::vector<long> out;
  for (const auto& fragment : fragments) {
    // find returns the first occurrence, so a fragment that also appears earlier is placed there;
    // for example, positions("abab", {"b", "z"}) gives {1, -1}.
    const auto pos = text.find(fragment);
    out.push_back(pos == std::string::npos ? -1 : static_cast<long>(pos));
  }
  return out;
}

// Fails for each fragment that is missing and for each one that does not start strictly after the
// one before it.
void expect_in_order(const std::string& text, const std::vector<std::string>& fragments) {
  const auto found = positions(text, fragments);
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    EXPECT_GE(found[i], 0) << "missing: " << fragments[i];
    if (i > 0) {
      // A missing fragment's -1 also fails this comparison with its neighbour, so one gap can be
      // reported twice.
      EXPECT_LT(found[i - 1], found[i]) << "out of order: " << fragments[i];
    }
  }
}

TEST_F(StoreTest, FirstStartCreatesBothAssistantsWithApprovalOn) {
  // Run on a fresh database, start creates exactly one row per built-in name.
  start(engine());
  auto w = work();
  const auto guides = bots_named(w, SYSTEM_BOT_NAME);
  const auto showcases = bots_named(w, SHOWCASE_BOT_NAME);
  ASSERT_EQ(guides.size(), 1u);
  ASSERT_EQ(showcases.size(), 1u);
  const Bot& guide = guides[0];
  const Bot& showcase = showcases[0];

  EXPECT_EQ(guide.system_prompt, system_bot_prompt());
  EXPECT_EQ(guide.start_message_mode, "static");
  EXPECT_EQ(guide.start_message_text, "Ask me about setup, features, tools, or the Isolated Workspace.");
  EXPECT_FALSE(guide.enable_data_agent);
  EXPECT_EQ(showcase.system_prompt, showcase_bot_prompt());
  EXPECT_EQ(showcase.start_message_text,
            "Hi! I'm VEQ Showcase. I can help you build, test, and demo workflows with tools and the Isolated "
            "Workspace. Tell me what you want to see.");
  EXPECT_TRUE(showcase.enable_data_agent);
  // Both assistants are created with host actions, shell and approval on, and with an empty
  // disabled-tools list.
  for (const Bot* bot : {&guide, &showcase}) {
    EXPECT_TRUE(bot->enable_host_actions);
    EXPECT_TRUE(bot->enable_host_shell);
    EXPECT_TRUE(bot->require_host_action_approval);
    EXPECT_EQ(bot->disabled_tools_json, "[]");
    EXPECT_EQ(bot->openai_model, "o4-mini");  // everything else at its default
  }
  // Calling again returns the same bots and creates nothing.
  EXPECT_EQ(get_or_create_system_bot(w).id, guide.id);
  EXPECT_EQ(list_bots(w).size(), 2u);
}

TEST_F(StoreTest, RestartRestoresFixedFieldsButKeepsTheUsersOwnChoices) {
  start(engine());
  std::string guide_id;
  {
    auto w = work();
    const Bot guide = get_or_create_system_bot(w);
    guide_id = guide.id;
    update_bot(w, guide.id,
               Json{{"system_prompt", "Be a pirate."}, {"enable_host_shell", false},
                    {"disabled_tools_json", R"(["web_search"])"}, {"openai_tts_voice", "nova"},
                    {"openai_model", "gpt-5"}, {"require_host_action_approval", false}});
    const Bot showcase = get_or_create_showcase_bot(w);
    update_bot(w, showcase.id, Json{{"enable_data_agent", false}, {"language", "de"}});
  }
  // A new process on the same file.
  Engine restarted("sqlite:///" + (dir_.path() / "store.db").string());
  init_db(restarted);
  start(restarted);

  auto w = restarted.open();
  const Bot guide = get_bot(w, guide_id);
  // The prompt, shell switch and tool list are put back, while the voice, model, approval flag and
  // the showcase's language keep the user's values, and the showcase's data agent is switched on
  // again.
  EXPECT_EQ(guide.system_prompt, system_bot_prompt());
  EXPECT_TRUE(guide.enable_host_shell);
  EXPECT_EQ(guide.disabled_tools_json, "[]");
  EXPECT_EQ(guide.openai_tts_voice, "nova");
  EXPECT_EQ(guide.openai_model, "gpt-5");
  EXPECT_FALSE(guide.require_host_action_approval);  // the user's safety choice stands
  const Bot showcase = bots_named(w, SHOWCASE_BOT_NAME).at(0);
  EXPECT_TRUE(showcase.enable_data_agent);
  EXPECT_EQ(showcase.language, "de");
  EXPECT_EQ(list_bots(w).size(), 2u);
}

TEST_F(StoreTest, UnchangedAssistantIsNotRewrittenAndApprovalSurvivesEitherWay) {
  start(engine());
  auto w = work();
  const Bot before = get_or_create_showcase_bot(w);
  // When nothing differs get_or_create writes nothing, so updated_at stays the same.
  EXPECT_EQ(get_or_create_showcase_bot(w).updated_at, before.updated_at);  // nothing differed: not stored
  // Either value of the approval flag survives a further start-up run.
  for (const bool approval : {false, true}) {
    update_bot(w, before.id, Json{{"require_host_action_approval", approval}});
    start(engine());
    EXPECT_EQ(get_bot(w, before.id).require_host_action_approval, approval);
  }
}

TEST_F(StoreTest, FormerShowcaseNameIsRenamedEvenWhenNothingElseDiffers) {
  auto w = work();
  Bot old;
  // A row under the former showcase name with otherwise matching fields, stored directly with
  // create_bot.
  old.name = std::string(FORMER_SHOWCASE_BOT_NAME);
  old.system_prompt = showcase_bot_prompt();
  old.start_message_mode = "static";
  old.start_message_text =
      "Hi! I'm VEQ Showcase. I can help you build, test, and demo workflows with tools and the Isolated Workspace. "
      "Tell me what you want to see.";
  old.enable_data_agent = old.enable_host_actions = old.enable_host_shell = true;
  old.openai_tts_voice = "sage";
  const Bot stored = create_bot(w, old);

  // The rename alone is enough to write the row: the same id comes back with the new name and a
  // newer updated_at, and voice and approval are left as stored.
  const Bot renamed = get_or_create_showcase_bot(w);
  EXPECT_EQ(renamed.id, stored.id);
  EXPECT_EQ(renamed.openai_tts_voice, "sage");
  EXPECT_FALSE(renamed.require_host_action_approval);  // kept as it was
  const Bot reread = get_bot(w, stored.id);
  EXPECT_EQ(reread.name, SHOWCASE_BOT_NAME);
  EXPECT_GT(reread.updated_at, stored.updated_at);
  EXPECT_TRUE(bots_named(w, FORMER_SHOWCASE_BOT_NAME).empty());
  EXPECT_EQ(list_bots(w).size(), 1u);
}

TEST_F(StoreTest, WithTwoGuidesTheFirstCreatedIsKeptInShape) {
  auto w = work();
  const Bot first = create_bot(w, Bot{.name = std::string(SYSTEM_BOT_NAME)});
  const Bot second = create_bot(w, Bot{.name = std::string(SYSTEM_BOT_NAME)});
  // With two rows under the guide name, the earliest created is returned and reshaped, and the
  // other keeps Bot's default prompt.
  EXPECT_EQ(get_or_create_system_bot(w).id, first.id);
  EXPECT_EQ(get_bot(w, first.id).system_prompt, system_bot_prompt());
  EXPECT_EQ(get_bot(w, second.id).system_prompt, Bot{}.system_prompt);
}

TEST(BuiltinPrompts, GuidePromptCoversEveryItemInOrder) {
  const std::string& prompt = system_bot_prompt();
  // rfind starting at position 0 can only match at the start, so this checks the prompt's opening
  // line.
  EXPECT_EQ(prompt.rfind("You are the OmbrixStudio Guide, a friendly product tour assistant for OmbrixStudio.", 0),
            0u);
  EXPECT_NE(prompt.find("Keep replies concise,\nhelpful, and practical. Prefer short paragraphs or bullet points."),
            std::string::npos);
  expect_in_order(prompt, {"What you know about OmbrixStudio:", "desktop studio", "encrypted at rest",
                           "LLM, speech-to-text, text-to-speech, web search, Codex", "latency metrics",
                           "web search tool", "one Docker container per conversation", "persistent",
                           "Git and SSH", "response-to-metadata mapping", "static reply templates",
                           "metadata can be used as template variables", "public chat widget",
                           "macOS, Linux and Windows", "host actions", "large outputs", "response schemas",
                           "OpenAI API key is required", "Docker is needed only for the Isolated Workspace",
                           "Never claim features that are not listed here. Do not ask the user to run commands. "
                           "Do not use tools."});
  EXPECT_TRUE(prompt.ends_with("Do not use tools."));
}

TEST(BuiltinPrompts, ShowcasePromptListsTheSixToolsInOrder) {
  const std::string& prompt = showcase_bot_prompt();
  EXPECT_EQ(prompt.rfind("You are VEQ assistant working with the user.", 0), 0u);
  expect_in_order(prompt, {"slide decks", "TOOLS", "1. give_command_to_data_agent", "allowed ports",
                           "conversation metadata", "git credentials", "2. request_host_action", "AppleScript",
                           "Calendar and scheduling", "Security hygiene", "3. capture_screenshot", "overlay mode",
                           "4. web_search", "5. http_request", "6. set_metadata", "key/value", "several tools"});
  EXPECT_TRUE(prompt.ends_with("Always keep your replies shorter and friendly. No emjois.; and its Name should be "
                               "VEQ Showcase; not ombrixStudioSHowcase"));
}

}  // namespace
