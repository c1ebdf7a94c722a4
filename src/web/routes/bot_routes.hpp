#pragma once
#include "web/app/app_state.hpp"
#include "web/server/router.hpp"

namespace ombrix::web {

// Bots and their integration tools under /api/bots.
void register_bot_routes(AppContext& context, Router& router);

}  // namespace ombrix::web
