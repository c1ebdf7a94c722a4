#pragma once
// Which bot the desktop widget talks to, and whether it listens or takes text.
#include "common/json.hpp"
#include "store/engine.hpp"

#include <optional>
#include <string>

namespace ombrix::web {

// {"bot_id", "bot_name", "widget_mode"}
Json read_widget_config(UnitOfWork& work);

// Applies the changes given (absent or null members change nothing). A bot id
// that is not a UUID or names no bot fails like any missing record; a mode
// other than `mic` or `text` is HttpError 400 (an earlier bot change stays).
Json update_widget_config(UnitOfWork& work, const std::optional<std::string>& bot_id,
                          const std::optional<std::string>& widget_mode);

}  // namespace ombrix::web
