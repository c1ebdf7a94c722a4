#pragma once
// What the OpenAI speech clients read from the environment.
#include <optional>
#include <stdexcept>
#include <string>

namespace ombrix::speech {

// No API key given and none in OPENAI_API_KEY.
class MissingApiKeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kNoOpenAIKeyMessage =
    "No OpenAI API key found (set OPENAI_API_KEY or add a key in Studio).";

// The given key when non-blank, else OPENAI_API_KEY; throws MissingApiKeyError.
std::string resolve_openai_key(const std::optional<std::string>& api_key);

}  // namespace ombrix::speech
