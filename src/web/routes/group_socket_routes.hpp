#pragma once
#include "web/app/app_state.hpp"
#include "web/server/router.hpp"

namespace ombrix::web {

// `/ws/groups/{conversation_id}`: a studio page watching a group conversation
// receives its live updates.
void register_group_socket_routes(AppContext& context, Router& router);

}  // namespace ombrix::web
