#pragma once
// Store operations on bots. Each takes an open unit of work and commits its own
// changes (or joins the caller's transaction when one is open).
#include "common/json.hpp"
#include "store/engine.hpp"
#include "store/not_found.hpp"
#include "store/records.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// Newest `updated_at` first.
std::vector<Bot> list_bots(UnitOfWork& work);

// Bot id → name, for listings that show only names.
std::map<std::string, std::string> bot_names(UnitOfWork& work);

// NotFoundError "Bot not found".
Bot get_bot(UnitOfWork& work, std::string_view bot_id);

// Stores the bot (a new id when it has none) with created_at = updated_at = now
// and returns the stored record.
Bot create_bot(UnitOfWork& work, Bot bot);

// Assigns the columns named in `patch` (a JSON object of column → value), sets
// updated_at = now and returns the stored bot. Throws NotFoundError for a
// missing bot and std::invalid_argument for an unknown field, for `id`,
// `created_at` or `updated_at`, or for a value of the wrong kind; nothing is
// written then.
Bot update_bot(UnitOfWork& work, std::string_view bot_id, const Json& patch);

// Deletes the bot with its conversations (and their messages) and its
// integration tools, in one commit. Read markers and host actions of those
// conversations stay. An unknown id does nothing.
void delete_bot(UnitOfWork& work, std::string_view bot_id);

struct BotStats {
  std::int64_t conversations = 0;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  double cost_usd = 0.0;
  std::optional<std::int64_t> avg_llm_ttfb_ms;
  std::optional<std::int64_t> avg_llm_total_ms;
  std::optional<std::int64_t> avg_total_ms;
};

// Bot id → statistics over all of its conversations (test and group ones
// included). Averages cover the conversations where the value is set,
// truncated to whole milliseconds; absent when none is. Bots without
// conversations are missing.
std::map<std::string, BotStats> bots_aggregate_metrics(UnitOfWork& work);

}  // namespace ombrix
