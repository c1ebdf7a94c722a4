#pragma once
// The bodies the studio sends to create and change bots and integration tools:
// their declared shapes (422 for anything else) and the normalisation applied
// before the store sees them.
#include "common/json.hpp"
#include "config/crypto_box.hpp"
#include "store/engine.hpp"
#include "store/records.hpp"

#include <string>

namespace ombrix::web {

// The installation's choices for new bots (`default_llm_provider`,
// `default_llm_model`), used when a request leaves the value empty.
struct BotDefaults {
  std::string llm_provider;  // trimmed and lower-cased; empty when unset
  std::string model;         // trimmed; empty when unset
};

BotDefaults read_bot_defaults(UnitOfWork& work);

// A new bot from a creation body. The workspace credentials are sealed with
// `box` when they hold secrets.
Bot bot_from_create_request(const Json& body, const BotDefaults& defaults, const CryptoBox* box);

// The column patch for an update body: only the members present, in body
// order. Throws HttpError 400 "Unsupported LLM provider." for an unknown
// provider. `stored_agent_auth` is the bot's current credentials document in
// plain text: hints sent back in place of its secrets keep them.
Json bot_patch_from_update_request(const Json& body, const std::string& stored_agent_auth, const CryptoBox* box);

// A new tool of `bot_id` from a creation body.
IntegrationTool tool_from_create_request(const Json& body, const std::string& bot_id);
// The column patch for a tool update body.
Json tool_patch_from_update_request(const Json& body);

}  // namespace ombrix::web
