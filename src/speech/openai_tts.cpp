/*
 * Calls OpenAI's speech endpoint for WAV audio and builds synthesis functions for bots.
 * get_tts_synth_fn reads a bot's model, voice and speed. get_openai_tts_handle normalises these
 * with the key into a cache key and reuses or builds an OpenAITTS. The returned function posts the
 * text and reports the WAV's declared rate, while synthesize decodes the same WAV into float
 * samples instead.
 */
#include "speech/openai_tts.hpp"

#include "common/environment.hpp"
#include "common/http_client.hpp"
#include "common/text.hpp"
#include "speech/client_cache.hpp"
#include "speech/openai_speech_env.hpp"
#include "speech/wav_audio.hpp"

#include <cmath>
#include <tuple>

namespace ombrix::speech {

namespace {

// 0, NaN and infinities become 1.0; negative and all other values pass through unchanged.
double normal_speed(double speed) { return (speed == 0.0 || !std::isfinite(speed)) ? 1.0 : speed; }

// A string field of the bot, trimmed; a missing, non-string or blank value gives the fallback.
std::string text_field(const Json& bot, const char* name, const char* fallback) {
  if (bot.is_object()) {
    auto it = bot.find(name);
    if (it != bot.end() && it->is_string()) {
      std::string value = utf8_trim(it->get<std::string>());
      if (!value.empty()) return value;
    }
  }
  return fallback;
}

}  // namespace

OpenAITTS::OpenAITTS(const std::optional<std::string>& api_key, std::string model, std::string voice, double speed)
    : api_key_(resolve_openai_key(api_key)), base_url_(openai_base_url()) {
  const OpenAITtsConfig defaults;
  // The same defaulting as get_openai_tts_handle, so an object built from a cache key holds
  // exactly that key's values.
  config_.model = utf8_trim(model).empty() ? defaults.model : utf8_trim(model);
  config_.voice = utf8_trim(voice).empty() ? defaults.voice : utf8_trim(voice);
  config_.speed = normal_speed(speed);
}

std::string OpenAITTS::synthesize_wav_bytes(std::string_view text) const {
  const std::string input = utf8_trim(text);
  // Blank text returns an empty string without a request; callers treat empty as no audio.
  if (input.empty()) return {};
  HttpRequest request;
  request.method = "POST";
  request.url = base_url_ + "/audio/speech";
  request.bearer_token = api_key_;
  request.set_json_body(Json{{"model", config_.model},
                             {"voice", config_.voice},
                             {"input", input},
                             {"response_format", "wav"},
                             {"speed", config_.speed}});
  HttpResponse response = http_send(request);
  throw_for_status(response, api_key_);
  // The body is returned as received, with no check that it is a WAV file.
  return std::move(response.body);
}

TtsAudio OpenAITTS::synthesize(std::string_view text) const {
  TtsAudio out;
  const std::string wav = synthesize_wav_bytes(text);
  if (wav.empty()) return out;
  DecodedAudio decoded = decode_first_channel(wav);
  out.audio = std::move(decoded.samples);
  // A decoded rate of 0 or less is replaced by 24000.
  out.sample_rate = decoded.sample_rate > 0 ? decoded.sample_rate : DEFAULT_SAMPLE_RATE;
  return out;
}

TtsHandle get_openai_tts_handle(const std::optional<std::string>& api_key, const std::string& model,
                                const std::string& voice, double speed) {
  // Speed is part of the key as a double, so "1.5" and "1.50" parsed from strings meet at one
  // entry.
  static LruCache<std::tuple<std::string, std::string, std::string, double>, TtsHandle> cache(16);
  const std::string key = resolve_openai_key(api_key);
  const OpenAITtsConfig defaults;
  const std::string m = utf8_trim(model).empty() ? defaults.model : utf8_trim(model);
  const std::string v = utf8_trim(voice).empty() ? defaults.voice : utf8_trim(voice);
  const double s = normal_speed(speed);
  // Each new entry gets its own mutex; callers that want one call at a time lock it, and the
  // synthesis function below does not.
  return cache.get_or_create(std::tuple(key, m, v, s), [&] {
    return TtsHandle{std::make_shared<OpenAITTS>(key, m, v, s), std::make_shared<std::mutex>()};
  });
}

double tts_speed_from(const Json& value) {
  double speed = 1.0;
  if (value.is_number()) {
    speed = value.get<double>();
  } else if (value.is_boolean()) {
    // true gives 1.0 and false gives 0.0, which normal_speed then also turns into 1.0.
    speed = value.get<bool>() ? 1.0 : 0.0;
  } else if (value.is_string()) {
    const std::string text = utf8_trim(value.get<std::string>());
    char* end = nullptr;
    // Only a string parsed up to its last character counts: "1.5" gives 1.5, while "1.5x" or
    // "fast" keep 1.0.
    const double parsed = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
    if (!text.empty() && end == text.c_str() + text.size()) speed = parsed;
  }
  return normal_speed(speed);
}

TtsSynthFn get_tts_synth_fn(const Json& bot, const std::string& api_key) {
  // A blank key is refused here, before resolve_openai_key could fall back to OPENAI_API_KEY.
  if (utf8_trim(api_key).empty()) throw MissingTtsKeyError("No OpenAI API key configured for OpenAI TTS.");
  const Json speed = bot.is_object() ? bot.value("openai_tts_speed", Json()) : Json();
  TtsHandle handle = get_openai_tts_handle(api_key, text_field(bot, "openai_tts_model", "gpt-4o-mini-tts"),
                                           text_field(bot, "openai_tts_voice", "alloy"), tts_speed_from(speed));
  // The function keeps its synthesiser alive even after the cache drops it.
  return [tts = handle.tts](std::string_view text) {
    std::string wav = tts->synthesize_wav_bytes(text);
    // The rate is read from the WAV header; empty or undecodable bytes give 0 and then fall back
    // to 24000.
    int rate = wav.empty() ? 0 : audio_sample_rate(wav);
    if (rate <= 0) rate = OpenAITTS::DEFAULT_SAMPLE_RATE;
    return std::pair(std::move(wav), rate);
  };
}

}  // namespace ombrix::speech
