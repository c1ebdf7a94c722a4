#include "web/routes/register_all.hpp"

#include "web/routes/bot_routes.hpp"
#include "web/routes/conversation_routes.hpp"
#include "web/routes/core_routes.hpp"
#include "web/routes/group_socket_routes.hpp"
#include "web/routes/key_routes.hpp"
#include "web/routes/status_routes.hpp"

namespace ombrix::web {

// The index of the API, in matching order:
//   1 core (system bot, widget configuration, open dashboard, `/`)
//   2 public widget script            3 status and options
//   4 downloads                        5 workspace
//   6 bots and integration tools       7 keys and credentials
//   8 conversations                    9 group conversations and `/ws/groups/{conversation_id}`
//  10 public transcript and file pages 11 conversation files
//  12 host actions                    13 HTTP chat and talk streaming
//  14 sockets `/ws/bots/{bot_id}/talk` and `/public/v1/ws/bots/{bot_id}/chat`
// Groups not listed below are not served yet.
void register_all(AppContext& context, Router& router) {
  register_core_routes(context, router);
  register_status_routes(context, router);
  register_bot_routes(context, router);
  register_key_routes(context, router);
  register_conversation_routes(context, router);
  register_group_socket_routes(context, router);
}

}  // namespace ombrix::web
