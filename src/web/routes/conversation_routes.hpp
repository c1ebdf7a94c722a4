#pragma once
#include "web/app/app_state.hpp"
#include "web/server/router.hpp"

namespace ombrix::web {

// The conversation browser: paged list with unread counts, one conversation
// with its bot and messages, the incremental message feed, and mark-as-read.
void register_conversation_routes(AppContext& context, Router& router);

}  // namespace ombrix::web
