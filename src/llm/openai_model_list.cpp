/*
 * Lists the OpenAI chat models for a key, filtered by id prefix, sorted and de-duplicated. The
 * list is cached for an hour behind a mutex.
 */
#include "llm/openai_model_list.hpp"

#include "common/environment.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "llm/model_listing.hpp"

#include <set>

namespace ombrix::llm {

namespace {

constexpr double kRefreshSeconds = 3600.0;

std::vector<std::string> fetch_chat_models(const std::string& api_key) {
  std::set<std::string> ids;
  for (const Json& entry : fetch_model_listing(openai_base_url() + "/models", api_key)) {
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
    std::string id = utf8_trim(entry["id"].get<std::string>());
    if (!id.empty() && is_listed_chat_model(id)) ids.insert(std::move(id));
  }
  return {ids.begin(), ids.end()};
}

}  // namespace

bool is_listed_chat_model(std::string_view id) {
  // Ids must start with "gpt-" or "o". For example, "o4-mini" passes, while
  // "omni-moderation-latest" matches "o" and is then excluded.
  if (!id.starts_with("gpt-") && !id.starts_with("o")) return false;
  for (std::string_view excluded : {"tts-", "whisper-", "text-embedding-", "omni-moderation", "gpt-4o-mini-tts"}) {
    if (id.starts_with(excluded)) return false;
  }
  return true;
}

std::vector<std::string> OpenAIModelCache::models(const std::string& api_key) {
  std::lock_guard lock(mutex_);
  const double now = unix_seconds_now();
  if (now - ts_ > kRefreshSeconds) {
    // The timestamp advances before fetching, so a failed or keyless refresh is not retried for an
    // hour. Until then the cached list is returned for any key.
    ts_ = now;
    models_.clear();
    if (!api_key.empty()) {
      try {
        models_ = fetch_chat_models(api_key);
      } catch (const std::exception&) {
        // The list stays empty until the next refresh is due.
      }
    }
  }
  return models_;
}

}  // namespace ombrix::llm
