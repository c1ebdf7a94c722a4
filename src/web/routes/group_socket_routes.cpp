/*
 * Registers the group conversation websocket behind the studio socket guard. If the id in the path
 * does not parse as a UUID, the socket gets an error message and close code 1008. Otherwise it
 * joins the context's group socket set under the hyphenated id.
 */
#include "web/routes/group_socket_routes.hpp"

#include "common/uuid.hpp"
#include "web/app/request_guards.hpp"

namespace ombrix::web {

void register_group_socket_routes(AppContext& context, Router& router) {
  router.add_websocket("/ws/groups/{conversation_id}",
                       guard_studio_socket(context, [&context](std::shared_ptr<WebSocket> socket) {
                         const auto hex = parse_uuid_hex(socket->request().path_params.at("conversation_id"));
                         if (!hex) {
                           socket->send_json(Json{{"type", "error"}, {"error", "Invalid conversation id"}});
                           socket->close(1008);
                           return;
                         }
                         const std::string conversation_id = uuid_hyphenated(*hex);
                         context.group_sockets().add(conversation_id, socket);
                         // The close handler holds only a weak pointer, so the socket does not
                         // keep itself alive through its own callback. It removes the socket under
                         // the same hyphenated id it was added with.
                         std::weak_ptr<WebSocket> weak = socket;
                         socket->on_close([&context, conversation_id, weak] {
                           if (auto closed = weak.lock()) context.group_sockets().remove(conversation_id, closed);
                         });
                       }));
}

}  // namespace ombrix::web
