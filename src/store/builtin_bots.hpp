#pragma once
// The two assistants every installation has: the guide, which answers
// questions about the product, and the showcase, a fully equipped assistant
// for demonstrations. Both are ensured at start: created when missing, their
// fixed fields put back when a user changed them.
#include "store/engine.hpp"
#include "store/records.hpp"

#include <string_view>

namespace ombrix {

inline constexpr std::string_view SYSTEM_BOT_NAME = "OmbrixStudio Guide";
inline constexpr std::string_view SHOWCASE_BOT_NAME = "VEQ Showcase";
// The showcase's earlier name; a bot still carrying it is renamed.
inline constexpr std::string_view FORMER_SHOWCASE_BOT_NAME = "OmbrixStudio Showcase";

// Application-setting keys of the desktop widget: the bot it talks to and its
// input mode (`mic` or `text`).
inline constexpr std::string_view WIDGET_BOT_KEY = "widget_bot_id";
inline constexpr std::string_view WIDGET_MODE_KEY = "widget_mode";

// The stored system prompts (no surrounding whitespace).
const std::string& system_bot_prompt();
const std::string& showcase_bot_prompt();

// The first bot named SYSTEM_BOT_NAME with its fixed fields restored (stored
// only when one differed), or a new one. Host-action approval is switched on
// when the bot is created and never touched afterwards: it is the user's
// safety choice.
Bot get_or_create_system_bot(UnitOfWork& work);

// As above for SHOWCASE_BOT_NAME; when none exists, a bot with the former name
// is renamed (a change that is always stored) and kept in shape.
Bot get_or_create_showcase_bot(UnitOfWork& work);

}  // namespace ombrix
