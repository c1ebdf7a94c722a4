#pragma once
// The tools a bot offers the model on a turn, and the summary of its system
// tools shown beside its integration tools.
#include "common/json.hpp"
#include "store/engine.hpp"
#include "store/records.hpp"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// Names in the bot's `disabled_tools_json` array, trimmed, empty ones dropped.
// Blank, invalid or non-array JSON switches nothing off. set_metadata and
// set_variable are never in the result: they cannot be switched off.
std::set<std::string> disabled_tool_names(const Bot& bot);

// One entry per system tool of the bot, in offering order:
// `{"name", "description", "enabled", "can_disable"}`.
std::vector<Json> system_tools_public_list(const Bot& bot, const std::set<std::string>& disabled);

// The full list handed to the model on every turn: the bot's system tools that
// are not switched off, then its enabled integration tools (most recently
// updated first) whose trimmed name is not switched off. An integration tool
// whose definition cannot be built is left out. Throws NotFoundError when the
// bot does not exist.
std::vector<Json> build_tools_for_bot(UnitOfWork& work, std::string_view bot_id);

}  // namespace ombrix
