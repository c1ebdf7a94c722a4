#pragma once
// Store operations on the HTTP integration tools of bots.
#include "common/json.hpp"
#include "store/engine.hpp"
#include "store/not_found.hpp"
#include "store/records.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace ombrix {

// The bot's tools, newest updated_at first.
std::vector<IntegrationTool> list_integration_tools(UnitOfWork& work, std::string_view bot_id);
// NotFoundError "Tool not found".
IntegrationTool get_integration_tool(UnitOfWork& work, std::string_view tool_id);
// The first tool of the bot with exactly this name, or absent.
std::optional<IntegrationTool> get_integration_tool_by_name(UnitOfWork& work, std::string_view bot_id,
                                                            std::string_view name);
// Stores the tool (a new id when it has none) with created_at = updated_at = now.
IntegrationTool create_integration_tool(UnitOfWork& work, IntegrationTool tool);
// As update_bot: only the tool's own columns (not id, created_at, updated_at),
// values of the column's kind, std::invalid_argument otherwise;
// NotFoundError "Tool not found".
IntegrationTool update_integration_tool(UnitOfWork& work, std::string_view tool_id, const Json& patch);
// An unknown id does nothing.
void delete_integration_tool(UnitOfWork& work, std::string_view tool_id);

}  // namespace ombrix
