#pragma once
// The chat model ids the OpenAI API lists for the installation's key, cached
// for an hour (also after a failed listing, which leaves the list empty).
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::llm {

// Chat models only: ids beginning with `gpt-` or `o`, without speech,
// transcription-only, embedding and moderation models.
bool is_listed_chat_model(std::string_view id);

class OpenAIModelCache {
 public:
  // The cached ids, refreshed first when due. Without a key nothing is fetched.
  std::vector<std::string> models(const std::string& api_key);

 private:
  std::mutex mutex_;
  double ts_ = 0.0;
  std::vector<std::string> models_;
};

}  // namespace ombrix::llm
