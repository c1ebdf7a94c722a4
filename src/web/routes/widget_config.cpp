/*
 * Reads and updates the widget's bot and mode, both kept as app settings, and shapes them as the
 * config JSON. A stored id whose bot is gone resolves to no bot rather than an error. An explicit
 * update with an unknown id lets the lookup's error through.
 */
#include "web/routes/widget_config.hpp"

#include "common/text.hpp"
#include "common/uuid.hpp"
#include "store/app_settings_store.hpp"
#include "store/bot_store.hpp"
#include "store/builtin_bots.hpp"
#include "web/server/http_types.hpp"

namespace ombrix::web {

namespace {

std::string stored_widget_mode(UnitOfWork& work) {
  std::string mode = ascii_lower(utf8_trim(get_app_setting(work, WIDGET_MODE_KEY).value_or("")));
  // Anything but text after trimming and lowercasing, an absent setting included, reads as mic; "
  // Text " gives "text".
  return mode == "text" ? mode : "mic";
}

// The bot a stored or given id names; absent when it names none.
std::optional<Bot> widget_bot(UnitOfWork& work, std::string_view id) {
  auto hex = parse_uuid_hex(id);
  if (!hex) return std::nullopt;
  try {
    return get_bot(work, *hex);
  } catch (const NotFoundError&) {
    return std::nullopt;
  }
}

Json config_json(const std::optional<Bot>& bot, Json unresolved_id, std::string mode) {
  Json config = Json::object();
  // Without a resolved bot the given id is reported instead: null, or "" for a setting cleared on
  // purpose.
  config["bot_id"] = bot ? Json(uuid_hyphenated(bot->id)) : std::move(unresolved_id);
  config["bot_name"] = bot ? Json(bot->name) : Json(nullptr);
  config["widget_mode"] = std::move(mode);
  return config;
}

}  // namespace

Json read_widget_config(UnitOfWork& work) {
  const auto stored = get_app_setting(work, WIDGET_BOT_KEY);
  std::optional<Bot> bot;
  Json unresolved = nullptr;
  if (stored && stored->empty()) unresolved = "";  // cleared on purpose
  // A stored id that names no bot gives bot_id null.
  if (stored && !stored->empty()) bot = widget_bot(work, *stored);
  return config_json(bot, std::move(unresolved), stored_widget_mode(work));
}

Json update_widget_config(UnitOfWork& work, const std::optional<std::string>& bot_id,
                          const std::optional<std::string>& widget_mode) {
  std::optional<Bot> chosen;
  if (bot_id) {
    const std::string id = utf8_trim(*bot_id);
    if (!id.empty()) {
      auto hex = parse_uuid_hex(id);
      if (!hex) throw std::invalid_argument("widget bot id is not a UUID");
      chosen = get_bot(work, *hex);
    }
    // A blank id stores an empty string, clearing the widget bot; the answer then reports bot_id
    // null.
    set_app_setting(work, WIDGET_BOT_KEY, chosen ? uuid_hyphenated(chosen->id) : std::string());
  }
  if (widget_mode) {
    const std::string mode = ascii_lower(utf8_trim(*widget_mode));
    // Checked after the bot setting is written, so a bad mode leaves that change in place.
    if (mode != "mic" && mode != "text") throw HttpError(400, "widget_mode must be 'mic' or 'text'");
    set_app_setting(work, WIDGET_MODE_KEY, mode);
  }
  // Without a bot change the answer still names the stored bot.
  if (!chosen && !bot_id) {
    if (auto stored = get_app_setting(work, WIDGET_BOT_KEY); stored && !stored->empty()) {
      chosen = widget_bot(work, *stored);
    }
  }
  return config_json(chosen, nullptr, stored_widget_mode(work));
}

}  // namespace ombrix::web
