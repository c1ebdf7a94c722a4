#pragma once
#include "web/app/app_state.hpp"
#include "web/server/router.hpp"

namespace ombrix::web {

// Registers every route group in its fixed order; the first matching route wins.
void register_all(AppContext& context, Router& router);

}  // namespace ombrix::web
