#pragma once
#include "web/app/app_state.hpp"
#include "web/server/router.hpp"

namespace ombrix::web {

// What the installation can do: option lists with models and prices, key,
// local runtime and Docker status, and the local runtime's setup.
void register_status_routes(AppContext& context, Router& router);

}  // namespace ombrix::web
