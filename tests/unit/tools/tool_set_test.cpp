/*
 * Checks how a bot's tool list is assembled. It covers which system tools are offered for a bot's
 * provider and feature switches, how its disabled-tools JSON is read, and how stored integration
 * tools are added after the system ones. The pure helpers are tested on in-memory Bot values.
 * build_tools_for_bot is tested against a store through the StoreTest fixture: each test opens a
 * unit of work, creates a bot and its tools, and reads the assembled list back by tool identity.
 */
#include "tools/tool_set.hpp"

#include "store/bot_store.hpp"
#include "store/integration_tool_store.hpp"
#include "tools/integration_tool_def.hpp"
#include "tools/system_tool_defs.hpp"
#include "support/store_fixture.hpp"
#include "unit/tools/golden.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ombrix {
namespace {

using Names = std::vector<std::string>;
using NameSet = std::set<std::string>;

// Only the disabled list is set; every other Bot field keeps its default.
Bot bot_disabling(std::string disabled_json) {
  Bot bot;
  bot.disabled_tools_json = std::move(disabled_json);
  return bot;
}

// The set is read from a JSON array whose entries are trimmed, including non-breaking spaces, with
// blank ones dropped. set_metadata and set_variable never appear even when listed. Null, false, 0,
// empty strings and empty lists are dropped, while 7 and true become "7" and "True". Any other
// JSON, or unreadable text, gives an empty set, and repeated names collapse because the result is
// a set.
TEST(DisabledToolNames, ReadsTheListAndNeverSwitchesOffMetadata) {
  struct Case {
    const char* json;
    NameSet expected;
  };
  const Case cases[] = {
      {R"(["set_metadata", "http_request", " "])", {"http_request"}},
      {R"(["set_variable", " web_search ", "\u00a0capture_screenshot"])", {"web_search", "capture_screenshot"}},
      {"{}", {}},
      {"not json", {}},
      {"", {}},
      {"   ", {}},
      {R"("http_request")", {}},
      {"null", {}},
      {R"([null, false, 0, "", [], 7, true])", {"7", "True"}},
      {R"(["http_request", "http_request", "my_tool"])", {"http_request", "my_tool"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(disabled_tool_names(bot_disabling(c.json)), c.expected);
  }
}

// With no provider set and host actions on, four tools are listed in a fixed order. set_metadata
// reports can_disable false and stays enabled even though it is listed. http_request is off
// because it is in the set, and the blank entry has no effect.
TEST(SystemToolsPublicList, ListsEveryOfferedSystemToolWithItsSwitch) {
  Bot bot = bot_disabling(R"(["set_metadata", "http_request", " "])");
  bot.enable_host_actions = true;
  // The disabled set is computed from the same bot here; the next test passes a set directly
  // instead.
  const std::vector<Json> entries = system_tools_public_list(bot, disabled_tool_names(bot));

  Json list = Json::array();
  for (const Json& entry : entries) list.push_back(entry);
  EXPECT_EQ(dump_json(list), test::canonical(R"([
    {"name": "set_metadata", "description": "Set or update conversation variables/metadata as key/value pairs. Include a 'next_reply' string to say to the user after updating variables.", "enabled": true, "can_disable": false},
    {"name": "web_search", "description": "Search the web for recent information with citations.", "enabled": true, "can_disable": true},
    {"name": "http_request", "description": "Call an external HTTP API. Provide the URL/method/headers/body, and specify fields_required (or a response_mapper_json) to extract only the needed values. The tool returns extracted fields; raw responses are not returned unless you map them.", "enabled": false, "can_disable": true},
    {"name": "request_host_action", "description": "Use this when a task requires running local shell commands or AppleScript.", "enabled": true, "can_disable": true}
  ])"));
}

// With this provider web_search is not offered, and enabling the data agent adds
// give_command_to_data_agent and summarize_screenshot. This function does not filter its second
// argument, so set_metadata is reported disabled when the caller lists it.
TEST(SystemToolsPublicList, FollowsTheProviderAndTheGivenSwitches) {
  Bot bot;
  bot.llm_provider = "openrouter";
  bot.enable_data_agent = true;
  Names names;
  Names enabled;
  // The caller's set is used as given, metadata names included.
  for (const Json& entry : system_tools_public_list(bot, {"set_metadata", "summarize_screenshot"})) {
    names.push_back(entry["name"]);
    if (entry["enabled"] == true) enabled.push_back(entry["name"]);
  }
  EXPECT_EQ(names, (Names{"set_metadata", "http_request", "give_command_to_data_agent", "summarize_screenshot"}));
  EXPECT_EQ(enabled, (Names{"http_request", "give_command_to_data_agent"}));
}

class BuildToolsForBot : public test::StoreTest {
 protected:
  // Tools come back most recently updated first; a short pause keeps the
  // creation times apart so that order is the reverse of creation.
  IntegrationTool add_tool(UnitOfWork& w, const std::string& bot_id, std::string name, bool enabled = true) {
    IntegrationTool tool;
    tool.bot_id = bot_id;
    tool.name = std::move(name);
    tool.description = "d";
    tool.enabled = enabled;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return create_integration_tool(w, std::move(tool));
  }

  // Each assembled tool is reduced to its tool_identity, so system and integration tools compare
  // in one name list.
  static Names names_of(const std::vector<Json>& tools) {
    Names names;
    for (const Json& tool : tools) names.push_back(tool_identity(tool));
    return names;
  }
};

// The five system tools for this provider with the data agent come first, then the enabled
// integration tools newest first; the disabled record is left out. Index 5 is therefore the newest
// integration tool, and its JSON must equal integration_tool_def of the stored record.
TEST_F(BuildToolsForBot, SystemToolsThenEnabledIntegrationToolsNewestFirst) {
  auto w = work();
  Bot bot = create_bot(w, Bot{.name = "b", .llm_provider = "openai", .enable_data_agent = true});
  add_tool(w, bot.id, "oldest");
  add_tool(w, bot.id, "switched_off_record", /*enabled=*/false);
  add_tool(w, bot.id, "middle");
  add_tool(w, bot.id, "newest");

  const std::vector<Json> tools = build_tools_for_bot(w, bot.id);
  EXPECT_EQ(names_of(tools), (Names{"set_metadata", "web_search", "http_request", "give_command_to_data_agent",
                                    "summarize_screenshot", "newest", "middle", "oldest"}));
  // list_integration_tools returns the most recently updated first, so front() is the tool named
  // "newest".
  IntegrationTool newest = list_integration_tools(w, bot.id).front();
  EXPECT_EQ(dump_json(tools[5]), dump_json(integration_tool_def(newest)));
}

// Integration tool names are trimmed before they are matched, so "  weather " and "http_request "
// are dropped. set_metadata cannot be switched off, so both the system tool and the integration
// tool of that name remain. With this provider and host actions on, request_host_action is the
// only other system tool left.
TEST_F(BuildToolsForBot, SwitchedOffNamesRemoveSystemAndIntegrationTools) {
  auto w = work();
  Bot bot = create_bot(w, Bot{.name = "b",
                              .llm_provider = "local",
                              .enable_host_actions = true,
                              .enable_host_shell = true,
                              .disabled_tools_json = R"(["set_metadata", "capture_screenshot", "weather", "http_request"])"});
  add_tool(w, bot.id, "  weather ");
  add_tool(w, bot.id, "set_metadata");  // same name as a system tool: both stay
  add_tool(w, bot.id, "http_request ");

  EXPECT_EQ(names_of(build_tools_for_bot(w, bot.id)),
            (Names{"set_metadata", "request_host_action", "set_metadata"}));
}

// Text that is not JSON switches nothing off, so the system tools and the integration tool all
// stay.
TEST_F(BuildToolsForBot, UnparsableSwitchListKeepsEverything) {
  auto w = work();
  Bot bot = create_bot(w, Bot{.name = "b", .llm_provider = "openrouter", .disabled_tools_json = "not json"});
  add_tool(w, bot.id, "weather");
  EXPECT_EQ(names_of(build_tools_for_bot(w, bot.id)), (Names{"set_metadata", "http_request", "weather"}));
}

// Nothing is kept between calls. After the bot's switches and the tool record change, the next
// call drops http_request and the integration tool and adds the two data agent tools.
TEST_F(BuildToolsForBot, ChangesShowAtTheNextCall) {
  auto w = work();
  Bot bot = create_bot(w, Bot{.name = "b", .llm_provider = "local"});
  IntegrationTool tool = add_tool(w, bot.id, "weather");
  EXPECT_EQ(names_of(build_tools_for_bot(w, bot.id)), (Names{"set_metadata", "http_request", "weather"}));

  // update_bot takes only the fields to change, here the disabled list and the data agent switch.
  update_bot(w, bot.id, Json{{"disabled_tools_json", R"(["http_request"])"}, {"enable_data_agent", true}});
  update_integration_tool(w, tool.id, Json{{"enabled", false}});
  EXPECT_EQ(names_of(build_tools_for_bot(w, bot.id)),
            (Names{"set_metadata", "give_command_to_data_agent", "summarize_screenshot"}));
}

// An id with no stored bot raises NotFoundError rather than returning an empty list.
TEST_F(BuildToolsForBot, UnknownBotFailsWithNotFound) {
  auto w = work();
  EXPECT_THROW(build_tools_for_bot(w, "0123456789abcdef0123456789abcdef"), NotFoundError);
}

}  // namespace
}  // namespace ombrix
