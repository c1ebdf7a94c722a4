/*
 * Picks the OpenAI key: the trimmed caller key first, then OPENAI_API_KEY, and an error when both
 * are blank.
 */
#include "speech/openai_speech_env.hpp"

#include "common/environment.hpp"
#include "common/text.hpp"

namespace ombrix::speech {

std::string resolve_openai_key(const std::optional<std::string>& api_key) {
  std::string key = api_key ? utf8_trim(*api_key) : std::string();
  if (key.empty()) key = env_text("OPENAI_API_KEY");
  if (key.empty()) throw MissingApiKeyError(kNoOpenAIKeyMessage);
  return key;
}

}  // namespace ombrix::speech
