#pragma once
// Application-wide key/value settings (`default_llm_provider`,
// `default_llm_model`, `git_provider`, `widget_bot_id`, `widget_mode`).
#include "store/engine.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

std::optional<std::string> get_app_setting(UnitOfWork& work, std::string_view key);
// Updates the value of an existing row (its updated_at keeps the creation
// time) or inserts a new row.
void set_app_setting(UnitOfWork& work, std::string_view key, std::string_view value);

}  // namespace ombrix
