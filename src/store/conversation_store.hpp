#pragma once
// Store operations on conversations: creation, lookups, listings, the summary
// columns and the metadata document. Each takes an open unit of work and
// commits its own changes (or joins the caller's open transaction).
#include "common/json.hpp"
#include "store/engine.hpp"
#include "store/not_found.hpp"
#include "store/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// created_at = updated_at = now, everything else at its default.
Conversation create_conversation(UnitOfWork& work, std::string_view bot_id, bool test_flag);

// NotFoundError "Conversation not found".
Conversation get_conversation(UnitOfWork& work, std::string_view conversation_id);

// The first conversation of the bot with this external id (and this client key
// when one is given); absent for an empty external id or when none matches.
std::optional<Conversation> get_conversation_by_external_id(UnitOfWork& work, std::string_view bot_id,
                                                            const std::optional<std::string>& client_key_id,
                                                            std::string_view external_id);

// The conversation found as above, or a new one carrying the bot, test flag,
// external id and client key.
Conversation get_or_create_conversation_by_external_id(UnitOfWork& work, std::string_view bot_id, bool test_flag,
                                                       const std::optional<std::string>& client_key_id,
                                                       std::string_view external_id);

struct ConversationFilter {
  std::optional<std::string> bot_id;
  std::optional<bool> test_flag;
  bool include_groups = true;
};

// The filter as text, for keys of results kept per filter.
std::string conversation_filter_key(const ConversationFilter& filter);

// Newest `updated_at` first; `offset` rows skipped, at most `limit` returned.
std::vector<Conversation> list_conversations(UnitOfWork& work, const ConversationFilter& filter = {},
                                             std::int64_t limit = 50, std::int64_t offset = 0);
std::int64_t count_conversations(UnitOfWork& work, const ConversationFilter& filter = {});

// Sets updated_at = now and each summary column that is given, on the row and
// on the record.
void touch_conversation(UnitOfWork& work, Conversation& conversation,
                        const std::optional<UtcTime>& last_message_at = std::nullopt,
                        const std::optional<std::string>& last_message_preview = std::nullopt);

struct ConversationMetrics {
  // Added to the running totals; absent counts as 0.
  std::optional<std::int64_t> add_input_tokens_est;
  std::optional<std::int64_t> add_output_tokens_est;
  std::optional<double> add_cost_usd_est;
  // Written as given; absent stores null.
  std::optional<std::int64_t> last_asr_ms;
  std::optional<std::int64_t> last_llm_ttfb_ms;
  std::optional<std::int64_t> last_llm_total_ms;
  std::optional<std::int64_t> last_tts_first_audio_ms;
  std::optional<std::int64_t> last_total_ms;
};

// Adds the increments, overwrites the last-turn timings and touches the
// conversation, in one write transaction (concurrent callers never lose an
// increment). NotFoundError when the conversation is missing.
void update_conversation_metrics(UnitOfWork& work, std::string_view conversation_id,
                                 const ConversationMetrics& metrics);

// Merges `patch` into the metadata document (rule of merge_metadata; a stored
// text that is not a JSON object counts as empty), stores it, touches the
// conversation and returns the document, all in one write transaction.
// NotFoundError when the conversation is missing.
Json merge_conversation_metadata(UnitOfWork& work, std::string_view conversation_id, const Json& patch);

}  // namespace ombrix
