#pragma once
// Speech recognition through OpenAI's audio transcription operation.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::speech {

struct AsrResult {
  std::string text;                     // trimmed transcript
  std::optional<std::string> language;  // the requested language; absent for detection
};

// Immutable after construction; used from several worker threads at once.
class OpenAIASR {
 public:
  static constexpr const char* kDefaultModel = "gpt-4o-mini-transcribe";

  // Throws MissingApiKeyError when neither `api_key` nor OPENAI_API_KEY is set.
  // A blank model is the default one; a blank language means detection.
  OpenAIASR(const std::optional<std::string>& api_key, std::string model, std::optional<std::string> language);

  // PCM: little-endian 16-bit mono. Empty PCM gives empty text without a call;
  // transport and status errors (HttpError) propagate.
  AsrResult transcribe_pcm16(std::string_view pcm16, int sample_rate = 16000) const;

  const std::string& model() const { return model_; }
  const std::optional<std::string>& language() const { return language_; }

 private:
  std::string api_key_;
  std::string base_url_;
  std::string model_;
  std::optional<std::string> language_;
};

// A shared recogniser per configuration from a cache of the 16 most recent.
// A language that is empty or "auto" (any case) means detection.
std::shared_ptr<OpenAIASR> get_asr(const std::optional<std::string>& api_key, const std::string& model,
                                   const std::optional<std::string>& language);

}  // namespace ombrix::speech
