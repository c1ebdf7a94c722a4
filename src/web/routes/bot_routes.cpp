/*
 * Registers the bot and integration tool routes under /api/bots. Each handler reads its path ids
 * and, where it has one, its body, opens a `UnitOfWork` on the engine, and answers with the JSON
 * shapes from bot_json, opening credential documents with the crypto box when a usable key is
 * configured. Tool routes check that the tool belongs to the bot in the path before changing it.
 * `BotRoutes` holds only a reference to the context, and every registered lambda shares one
 * instance through a shared_ptr.
 */
#include "web/routes/bot_routes.hpp"

#include "config/agent_auth_secrets.hpp"
#include "store/bot_store.hpp"
#include "store/integration_tool_store.hpp"
#include "tools/tool_set.hpp"
#include "web/app/kept_answers.hpp"
#include "web/app/request_fields.hpp"
#include "web/routes/bot_json.hpp"
#include "web/routes/bot_requests.hpp"

namespace ombrix::web {

namespace {

// An absent average becomes JSON null rather than 0.
Json optional_number(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

Json stats_json(const BotStats& stats) {
  return Json{{"conversations", stats.conversations},
              {"input_tokens", stats.input_tokens},
              {"output_tokens", stats.output_tokens},
              {"cost_usd", stats.cost_usd},
              {"avg_llm_ttfb_ms", optional_number(stats.avg_llm_ttfb_ms)},
              {"avg_llm_total_ms", optional_number(stats.avg_llm_total_ms)},
              {"avg_total_ms", optional_number(stats.avg_total_ms)}};
}

// The pointer is into the optional, so it stays valid only while that local optional lives; each
// route keeps its box alive for the whole handler.
const CryptoBox* box_pointer(const std::optional<CryptoBox>& box) { return box ? &*box : nullptr; }

// The bot's workspace credentials in plain text; a document that no longer
// opens counts as empty, so hints sent back cannot restore anything from it.
std::string stored_agent_auth(const Bot& bot, const CryptoBox* box) {
  try {
    return open_agent_auth(bot.data_agent_auth_json, box);
  } catch (const std::exception&) {
    return "{}";
  }
}

// The tool, which must belong to the bot of the path.
IntegrationTool owned_tool(UnitOfWork& work, const std::string& bot_id, const std::string& tool_id) {
  IntegrationTool tool = get_integration_tool(work, tool_id);
  // A tool of another bot answers 404 like a missing one, so the path's bot id cannot reach
  // another bot's tools.
  if (tool.bot_id != bot_id) throw HttpError(404, "Tool not found");
  return tool;
}

class BotRoutes {
 public:
  explicit BotRoutes(AppContext& context) : context_(context) {}

  Response list_bots_route(Request&) {
    UnitOfWork work(context_.engine());
    return kept_json_answer(work, "GET /api/bots", [&] {
      const auto box = optional_crypto(context_.settings());
      // Statistics are fetched once for all bots and looked up by id; a bot with no entry gets a
      // default-constructed `BotStats`.
      const auto stats = bots_aggregate_metrics(work);
      Json items = Json::array();
      for (const Bot& bot : list_bots(work)) {
        Json json = bot_to_dict(bot, box_pointer(box));
        auto found = stats.find(bot.id);
        json["stats"] = stats_json(found == stats.end() ? BotStats{} : found->second);
        items.push_back(std::move(json));
      }
      return Json{{"items", std::move(items)}};
    });
  }

  Response create_bot_route(Request& request) {
    // The body is parsed before the unit of work is opened, so a malformed body fails without
    // store work.
    const Json body = json_object_body(request);
    UnitOfWork work(context_.engine());
    const auto box = optional_crypto(context_.settings());
    // The installation defaults are read in the same unit of work that creates the bot.
    Bot bot = bot_from_create_request(body, read_bot_defaults(work), box_pointer(box));
    return json_response(bot_to_dict(create_bot(work, std::move(bot)), box_pointer(box)));
  }

  Response get_bot_route(Request& request) {
    const std::string bot_id = path_uuid(request, "bot_id");
    UnitOfWork work(context_.engine());
    const auto box = optional_crypto(context_.settings());
    return json_response(bot_to_dict(get_bot(work, bot_id), box_pointer(box)));
  }

  Response update_bot_route(Request& request) {
    const std::string bot_id = path_uuid(request, "bot_id");
    const Json body = json_object_body(request);
    UnitOfWork work(context_.engine());
    const auto box = optional_crypto(context_.settings());
    // The current bot is loaded first so its plain credentials can restore masked hints in the
    // update.
    const Bot current = get_bot(work, bot_id);
    const Json patch = bot_patch_from_update_request(body, stored_agent_auth(current, box_pointer(box)),
                                                     box_pointer(box));
    return json_response(bot_to_dict(update_bot(work, bot_id, patch), box_pointer(box)));
  }

  Response delete_bot_route(Request& request) {
    const std::string bot_id = path_uuid(request, "bot_id");
    UnitOfWork work(context_.engine());
    delete_bot(work, bot_id);
    return json_response(Json{{"ok", true}});
  }

  Response list_tools_route(Request& request) {
    const std::string bot_id = path_uuid(request, "bot_id");
    UnitOfWork work(context_.engine());
    // The bot is loaded for its system tool list and its switched-off tool names.
    const Bot bot = get_bot(work, bot_id);
    Json items = Json::array();
    for (const IntegrationTool& tool : list_integration_tools(work, bot_id)) items.push_back(tool_to_dict(tool));
    return json_response(
        Json{{"items", std::move(items)}, {"system_tools", system_tools_public_list(bot, disabled_tool_names(bot))}});
  }

  Response create_tool_route(Request& request) {
    const std::string bot_id = path_uuid(request, "bot_id");
    const Json body = json_object_body(request);
    // The tool body is validated before any store work.
    IntegrationTool tool = tool_from_create_request(body, bot_id);
    UnitOfWork work(context_.engine());
    // The result is discarded; the bot is looked up before the tool is created under its id.
    get_bot(work, bot_id);
    return json_response(tool_to_dict(create_integration_tool(work, std::move(tool))));
  }

  Response update_tool_route(Request& request) {
    const std::string bot_id = path_uuid(request, "bot_id");
    const std::string tool_id = path_uuid(request, "tool_id");
    const Json patch = tool_patch_from_update_request(json_object_body(request));
    UnitOfWork work(context_.engine());
    // Ownership is checked before the update, so a wrong bot id changes nothing.
    owned_tool(work, bot_id, tool_id);
    return json_response(tool_to_dict(update_integration_tool(work, tool_id, patch)));
  }

  Response delete_tool_route(Request& request) {
    const std::string bot_id = path_uuid(request, "bot_id");
    const std::string tool_id = path_uuid(request, "tool_id");
    UnitOfWork work(context_.engine());
    owned_tool(work, bot_id, tool_id);
    delete_integration_tool(work, tool_id);
    return json_response(Json{{"ok", true}});
  }

 private:
  AppContext& context_;
};

}  // namespace

void register_bot_routes(AppContext& context, Router& router) {
  // The shared_ptr keeps the routes object alive after this function returns, for as long as any
  // registered lambda holds it.
  auto routes = std::make_shared<BotRoutes>(context);
  // Adapts a member function pointer into a plain request handler that calls it on the shared
  // instance.
  const auto bind = [routes](Response (BotRoutes::*handler)(Request&)) {
    return [routes, handler](Request& request) { return ((*routes).*handler)(request); };
  };
  router.add("GET", "/api/bots", bind(&BotRoutes::list_bots_route));
  router.add("POST", "/api/bots", bind(&BotRoutes::create_bot_route));
  router.add("GET", "/api/bots/{bot_id}", bind(&BotRoutes::get_bot_route));
  router.add("PUT", "/api/bots/{bot_id}", bind(&BotRoutes::update_bot_route));
  router.add("DELETE", "/api/bots/{bot_id}", bind(&BotRoutes::delete_bot_route));
  router.add("GET", "/api/bots/{bot_id}/tools", bind(&BotRoutes::list_tools_route));
  router.add("POST", "/api/bots/{bot_id}/tools", bind(&BotRoutes::create_tool_route));
  router.add("PUT", "/api/bots/{bot_id}/tools/{tool_id}", bind(&BotRoutes::update_tool_route));
  router.add("DELETE", "/api/bots/{bot_id}/tools/{tool_id}", bind(&BotRoutes::delete_tool_route));
}

}  // namespace ombrix::web
