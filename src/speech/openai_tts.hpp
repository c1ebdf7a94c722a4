#pragma once
// Speech synthesis through OpenAI's speech operation, WAV out.
#include "common/json.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix::speech {

struct OpenAITtsConfig {
  std::string model = "gpt-4o-mini-tts";
  std::string voice = "alloy";
  double speed = 1.0;
};

// Decoded synthesis: one channel of float samples.
struct TtsAudio {
  std::vector<float> audio;
  int sample_rate = 24000;
};

// Immutable after construction; used from several worker threads at once.
class OpenAITTS {
 public:
  static constexpr int DEFAULT_SAMPLE_RATE = 24000;

  // Throws MissingApiKeyError when neither `api_key` nor OPENAI_API_KEY is set.
  // Blank model and voice take the defaults; a speed of 0 (or not finite) is 1.0.
  OpenAITTS(const std::optional<std::string>& api_key, std::string model, std::string voice, double speed);

  // The WAV file the service returns for the trimmed text; empty for blank
  // text without a call. Transport and status errors (HttpError) propagate.
  std::string synthesize_wav_bytes(std::string_view text) const;
  // The same, decoded: first channel, the file's rate (24000 when it has none).
  TtsAudio synthesize(std::string_view text) const;

  const OpenAITtsConfig& config() const { return config_; }

 private:
  std::string api_key_;
  std::string base_url_;
  OpenAITtsConfig config_;
};

// A cached synthesiser and the lock that belongs to its configuration, for a
// caller that wants one call at a time per configuration.
struct TtsHandle {
  std::shared_ptr<OpenAITTS> tts;
  std::shared_ptr<std::mutex> lock;
};

// From a cache of the 16 most recent configurations.
TtsHandle get_openai_tts_handle(const std::optional<std::string>& api_key, const std::string& model,
                                const std::string& voice, double speed);

// A bot's `openai_tts_speed` as a number: 1.0 when absent, null, not
// convertible, or 0.
double tts_speed_from(const Json& value);

// Text in; WAV bytes and the rate the WAV declares (24000 when it has none).
using TtsSynthFn = std::function<std::pair<std::string, int>(std::string_view)>;

class MissingTtsKeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The synthesis function of every speaking path, for a bot given as its JSON
// object (`openai_tts_model`, `openai_tts_voice`, `openai_tts_speed`).
// Throws MissingTtsKeyError for a blank key. Calls are not serialised: each
// runs on its own HTTP request, so conversations sharing a voice do not
// wait for one another.
TtsSynthFn get_tts_synth_fn(const Json& bot, const std::string& api_key);

}  // namespace ombrix::speech
