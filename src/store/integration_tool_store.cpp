#include "store/integration_tool_store.hpp"

#include "common/uuid.hpp"
#include "store/record_sql.hpp"

namespace ombrix {

std::vector<IntegrationTool> list_integration_tools(UnitOfWork& work, std::string_view bot_id) {
  return select_records<IntegrationTool>(work.db(), "WHERE bot_id = ? ORDER BY updated_at DESC", {id_key(bot_id)});
}

IntegrationTool get_integration_tool(UnitOfWork& work, std::string_view tool_id) {
  auto tool = select_first<IntegrationTool>(work.db(), "WHERE id = ?", {id_key(tool_id)});
  if (!tool) throw NotFoundError("Tool not found");
  return *tool;
}

std::optional<IntegrationTool> get_integration_tool_by_name(UnitOfWork& work, std::string_view bot_id,
                                                            std::string_view name) {
  return select_first<IntegrationTool>(work.db(), "WHERE bot_id = ? AND name = ? ORDER BY rowid",
                                       {id_key(bot_id), std::string(name)});
}

IntegrationTool create_integration_tool(UnitOfWork& work, IntegrationTool tool) {
  tool.bot_id = id_key(tool.bot_id);
  return insert_timestamped(work, std::move(tool));
}

IntegrationTool update_integration_tool(UnitOfWork& work, std::string_view tool_id, const Json& patch) {
  return patch_timestamped<IntegrationTool>(work, patch, [&] { return get_integration_tool(work, tool_id); });
}

void delete_integration_tool(UnitOfWork& work, std::string_view tool_id) {
  WriteScope scope(work);
  SQLite::Statement remove(work.db(), "DELETE FROM integrationtool WHERE id = ?");
  remove.bind(1, id_key(tool_id));
  remove.exec();
  scope.commit();
}

}  // namespace ombrix
