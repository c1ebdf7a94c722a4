/*
 * Declares registration of the core routes on a router.
 */
#pragma once
#include "web/app/app_state.hpp"
#include "web/server/router.hpp"

namespace ombrix::web {

void register_core_routes(AppContext& context, Router& router);

}  // namespace ombrix::web
