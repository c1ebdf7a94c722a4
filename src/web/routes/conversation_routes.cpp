/*
 * Serves the conversation browser's read endpoints and mark-as-read, and each handler opens its
 * own unit of work on the context's engine. The list route clamps its paging, builds a filter from
 * the query, and hands its answer builder to kept_json_answer under a key made from the page,
 * size, filter and viewer. Unread counts come from one batched lookup for the page's ids. The
 * detail route leaves out tool messages, while the feed route passes its paging and tool choice to
 * the message store as a MessagePageQuery.
 */
#include "web/routes/conversation_routes.hpp"

#include "common/text.hpp"
#include "common/time.hpp"
#include "common/uuid.hpp"
#include "config/crypto_box.hpp"
#include "store/bot_store.hpp"
#include "store/conversation_store.hpp"
#include "store/message_store.hpp"
#include "store/read_state_store.hpp"
#include "web/app/auth.hpp"
#include "web/app/kept_answers.hpp"
#include "web/app/request_fields.hpp"
#include "web/routes/bot_json.hpp"
#include "web/routes/conversation_json.hpp"

#include <algorithm>
#include <limits>
#include <map>

namespace ombrix::web {

namespace {

// Requested page sizes are clamped: 5 becomes 10, and 1000 becomes 200.
constexpr std::int64_t kMinPageSize = 10;
constexpr std::int64_t kMaxPageSize = 200;
constexpr std::int64_t kMaxFeedLimit = 500;

// A conversation with no entry in the counts has 0 unread messages.
std::int64_t unread_of(const std::map<std::string, std::int64_t>& counts, const std::string& conversation_id) {
  auto found = counts.find(conversation_id);
  return found == counts.end() ? 0 : found->second;
}

// (page - 1) × page size, held at the largest offset rather than overflowing
// for an absurd page number (the page is then simply empty).
std::int64_t page_offset(std::int64_t page, std::int64_t page_size) {
  // The caller guarantees page ≥ 1 and page_size ≥ 10, so the subtraction is never negative and
  // the division never divides by zero. Example: with a page size of 50, any page above max/50 + 1
  // returns max.
  if (page - 1 > std::numeric_limits<std::int64_t>::max() / page_size) return std::numeric_limits<std::int64_t>::max();
  return (page - 1) * page_size;
}

Response list_conversations_route(AppContext& context, const Request& request) {
  // A page below 1, or no page at all, becomes page 1.
  const std::int64_t page = std::max<std::int64_t>(1, query_integer(request, "page", 1));
  const std::int64_t page_size = std::clamp<std::int64_t>(query_integer(request, "page_size", 50), kMinPageSize,
                                                          kMaxPageSize);
  ConversationFilter filter;
  filter.bot_id = query_uuid(request, "bot_id");
  filter.test_flag = query_boolean(request, "test_flag");
  filter.include_groups = query_boolean(request, "include_groups").value_or(false);

  const std::string viewer = viewer_id_from_request(request);

  UnitOfWork work(context.engine());
  // The viewer is part of the key because unread counts differ from one viewer to another.
  const std::string key = "GET /api/conversations?" + std::to_string(page) + ":" + std::to_string(page_size) + ":" +
                          conversation_filter_key(filter) + ":" + viewer;
  return kept_json_answer(work, key, [&] {
    const std::int64_t total = count_conversations(work, filter);
    // The total counts every conversation matching the filter, not just the ones on this page.
    const auto conversations = list_conversations(work, filter, page_size, page_offset(page, page_size));
    const auto names = bot_names(work);
    std::vector<std::string> ids;
    for (const auto& conversation : conversations) ids.push_back(conversation.id);
    // One lookup fetches the counts for all conversations on the page, not one lookup per row.
    const auto unread = count_unread_by_conversation(work, ids, viewer);

    Json items = Json::array();
    for (const auto& conversation : conversations) {
      auto name = names.find(conversation.bot_id);
      // A bot id with no entry in the names map is listed with a null name.
      items.push_back(conversation_list_item(
          conversation, name == names.end() ? std::nullopt : std::optional<std::string>(name->second),
          unread_of(unread, conversation.id)));
    }
    return Json{{"items", std::move(items)}, {"page", page}, {"page_size", page_size}, {"total", total}};
  });
}

Response conversation_detail_route(AppContext& context, const Request& request) {
  const std::string conversation_id = path_uuid(request, "conversation_id");
  UnitOfWork work(context.engine());
  const Conversation conversation = get_conversation(work, conversation_id);
  const Bot bot = get_bot(work, conversation.bot_id);
  Json messages = Json::array();
  for (const auto& message : list_messages(work, conversation_id)) {
    // Tool messages are left out of the detail view; the feed shows them only when include_tools
    // is set.
    if (message.role != "tool") messages.push_back(message_to_dict(message));
  }
  const auto unread = count_unread_by_conversation(work, {conversation.id}, viewer_id_from_request(request));
  // Without a crypto box, bot_to_dict is given a null pointer.
  const auto box = optional_crypto(context.settings());
  Json detail = conversation_detail(conversation, bot.name, unread_of(unread, conversation.id));
  return json_response(Json{{"conversation", std::move(detail)},
                            {"bot", bot_to_dict(bot, box ? &*box : nullptr)},
                            {"messages", std::move(messages)}});
}

// Cursor values that do not parse are ignored, not refused.
MessagePageQuery message_page_query(const Request& request) {
  // A missing parameter reads as an empty string before it is parsed.
  const auto text = [&](std::string_view name) { return request.query_param(name).value_or(""); };
  MessagePageQuery query;
  query.since = parse_time(text("since"));
  query.since_id = parse_uuid_hex(text("since_id"));
  query.before = parse_time(text("before"));
  query.before_id = parse_uuid_hex(text("before_id"));
  // Any order other than "desc", in any letter case, means oldest first.
  query.newest_first = ascii_lower(text("order")) == "desc";
  query.include_tools = query_boolean(request, "include_tools").value_or(false);
  // The limit defaults to 200 and is clamped to the range 1 to 500.
  query.limit = std::clamp<std::int64_t>(query_integer(request, "limit", 200), 1, kMaxFeedLimit);
  return query;
}

Response message_feed_route(AppContext& context, const Request& request) {
  const std::string conversation_id = path_uuid(request, "conversation_id");
  const MessagePageQuery query = message_page_query(request);
  UnitOfWork work(context.engine());
  get_conversation(work, conversation_id);  // must exist
  Json messages = Json::array();
  for (const auto& message : list_message_page(work, conversation_id, query)) {
    messages.push_back(message_to_dict(message));
  }
  // The id is echoed back in hyphenated form.
  return json_response(Json{{"conversation_id", uuid_hyphenated(conversation_id)}, {"messages", std::move(messages)}});
}

Response mark_read_route(AppContext& context, const Request& request) {
  const std::string conversation_id = path_uuid(request, "conversation_id");
  UnitOfWork work(context.engine());
  get_conversation(work, conversation_id);  // must exist
  mark_conversation_read(work, conversation_id, viewer_id_from_request(request));
  return json_response(Json{{"ok", true}});
}

}  // namespace

void register_conversation_routes(AppContext& context, Router& router) {
  // Each handler captures the context by reference, so the context must outlive the router.
  const auto with_context = [&context](Response (*route)(AppContext&, const Request&)) {
    return [&context, route](Request& request) { return route(context, request); };
  };
  router.add("GET", "/api/conversations", with_context(list_conversations_route));
  router.add("GET", "/api/conversations/{conversation_id}", with_context(conversation_detail_route));
  router.add("GET", "/api/conversations/{conversation_id}/messages", with_context(message_feed_route));
  router.add("POST", "/api/conversations/{conversation_id}/read", with_context(mark_read_route));
}

}  // namespace ombrix::web
