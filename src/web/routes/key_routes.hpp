#pragma once
#include "web/app/app_state.hpp"
#include "web/server/router.hpp"

namespace ombrix::web {

// Provider API keys, public client keys and the user's git token.
void register_key_routes(AppContext& context, Router& router);

}  // namespace ombrix::web
