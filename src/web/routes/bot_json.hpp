#pragma once
// The JSON shapes of a bot and of an integration tool that every route hands
// to the studio.
#include "common/json.hpp"
#include "config/crypto_box.hpp"
#include "store/records.hpp"

namespace ombrix::web {

// The bot's workspace credentials are shown with their secrets masked; `box`
// opens an encrypted document (without one, or when it does not open, `{}`).
Json bot_to_dict(const Bot& bot, const CryptoBox* box);

// Stored headers never leave the server: only their masked form does.
Json tool_to_dict(const IntegrationTool& tool);

}  // namespace ombrix::web
