#include "speech/openai_speech_env.hpp"

#include "common/text.hpp"

#include <cstdlib>

namespace ombrix::speech {

namespace {
std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? utf8_trim(value) : std::string();
}
}  // namespace

std::string resolve_openai_key(const std::optional<std::string>& api_key) {
  std::string key = api_key ? utf8_trim(*api_key) : std::string();
  if (key.empty()) key = env_text("OPENAI_API_KEY");
  if (key.empty()) throw MissingApiKeyError(kNoOpenAIKeyMessage);
  return key;
}

std::string openai_api_base() {
  std::string base = env_text("OPENAI_BASE_URL");
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base.empty() ? std::string("https://api.openai.com/v1") : base;
}

}  // namespace ombrix::speech
