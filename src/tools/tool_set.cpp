/*
 * Decides which tools a bot offers. The bot's stored disabled list is parsed into a set of names.
 * That set filters both the system and the integration tool definitions for a turn, and marks each
 * system tool as enabled or not in the public summary. The two metadata tools are dropped from the
 * set, so no disabled list can filter them out, and the summary shows them as not disableable.
 */
#include "tools/tool_set.hpp"

#include "common/text.hpp"
#include "store/bot_store.hpp"
#include "store/integration_tool_store.hpp"
#include "templates/jinja_value.hpp"
#include "tools/integration_tool_def.hpp"
#include "tools/system_tool_defs.hpp"

namespace ombrix {

namespace {

bool is_metadata_tool(std::string_view name) { return name == "set_metadata" || name == "set_variable"; }

// The provider's web search carries no description of its own.
constexpr const char* kWebSearchDescription = "Search the web for recent information with citations.";

}  // namespace

std::set<std::string> disabled_tool_names(const Bot& bot) {
  std::set<std::string> names;
  std::string text = utf8_trim(bot.disabled_tools_json);
  if (text.empty()) return names;
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_array()) return names;
  for (const Json& element : *parsed) {
    // Elements that the template truthiness rule counts as false are skipped; the rest are turned
    // into text the template way, then trimmed.
    if (!jinja::truthy(jinja::Value::owned(element))) continue;
    std::string name = utf8_trim(jinja::py_str(element));
    if (!name.empty() && !is_metadata_tool(name)) names.insert(std::move(name));
  }
  return names;
}

std::vector<Json> system_tools_public_list(const Bot& bot, const std::set<std::string>& disabled) {
  std::vector<Json> entries;
  for (const Json& def : system_tools_defs(bot)) {
    std::string name = tool_identity(def);
    // Definitions without an identity are left out of the summary, though build_tools_for_bot
    // still offers them, since an empty name is never in the disabled set.
    if (name.empty()) continue;
    std::string description;
    if (auto found = def.find("description"); found != def.end() && found->is_string()) {
      description = found->get<std::string>();
    } else if (def.value("type", "") == "web_search") {
      description = kWebSearchDescription;
    }
    Json entry = Json::object();
    entry["name"] = name;
    entry["description"] = std::move(description);
    entry["enabled"] = disabled.count(name) == 0;
    entry["can_disable"] = !is_metadata_tool(name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Json> build_tools_for_bot(UnitOfWork& work, std::string_view bot_id) {
  const Bot bot = get_bot(work, bot_id);
  const std::set<std::string> disabled = disabled_tool_names(bot);

  std::vector<Json> tools;
  for (Json& def : system_tools_defs(bot)) {
    // Each definition is moved out of the freshly built list, which is not read again.
    if (disabled.count(tool_identity(def)) == 0) tools.push_back(std::move(def));
  }
  for (const IntegrationTool& tool : list_integration_tools(work, bot_id)) {
    // The name is trimmed before the lookup, matching the trimming done when the disabled set was
    // built.
    if (!tool.enabled || disabled.count(utf8_trim(tool.name)) != 0) continue;
    try {
      tools.push_back(integration_tool_def(tool));
    } catch (const std::exception&) {
      // A tool with a broken definition must not take the whole turn down.
    }
  }
  return tools;
}

}  // namespace ombrix
