/*
 * Sends PCM audio to OpenAI's transcription endpoint as a WAV upload and hands out cached
 * recognisers. get_asr normalises key, model and language into a cache key, then reuses or builds
 * an OpenAIASR. The constructor fixes the key, base URL, model and language for the object's
 * lifetime. transcribe_pcm16 wraps the PCM in a WAV header, posts it as multipart form data and
 * returns the trimmed text.
 */
#include "speech/openai_asr.hpp"

#include "common/environment.hpp"
#include "common/http_client.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "speech/client_cache.hpp"
#include "speech/openai_speech_env.hpp"
#include "speech/wav_audio.hpp"

#include <tuple>

namespace ombrix::speech {

OpenAIASR::OpenAIASR(const std::optional<std::string>& api_key, std::string model,
                     std::optional<std::string> language)
    : api_key_(resolve_openai_key(api_key)), base_url_(openai_base_url()), model_(utf8_trim(model)) {
  // A model that trims to nothing, such as "  ", becomes kDefaultModel, so requests always name a
  // model.
  if (model_.empty()) model_ = kDefaultModel;
  if (language) {
    std::string lang = utf8_trim(*language);
    // A blank language stays unset, so no language field is sent and the service detects it.
    if (!lang.empty()) language_ = std::move(lang);
  }
}

AsrResult OpenAIASR::transcribe_pcm16(std::string_view pcm16, int sample_rate) const {
  AsrResult result;
  result.language = language_;
  // Empty audio returns before any request; the result still carries the requested language.
  if (pcm16.empty()) return result;

  HttpRequest request;
  request.method = "POST";
  request.url = base_url_ + "/audio/transcriptions";
  request.bearer_token = api_key_;
  request.multipart.push_back({"model", model_, {}, {}});
  request.multipart.push_back({"file", pcm16_to_wav_bytes(pcm16, sample_rate), "audio.wav", "audio/wav"});
  if (language_) request.multipart.push_back({"language", *language_, {}, {}});

  const HttpResponse response = http_send(request);
  throw_for_status(response, api_key_);
  const auto body = parse_json(response.body);
  // A reply that is not an object with a string text field is an error rather than an empty
  // transcript.
  if (!body || !body->is_object() || !body->contains("text") || !(*body)["text"].is_string()) {
    throw std::runtime_error("OpenAI transcription: the reply has no text");
  }
  result.text = utf8_trim((*body)["text"].get<std::string>());
  return result;
}

std::shared_ptr<OpenAIASR> get_asr(const std::optional<std::string>& api_key, const std::string& model,
                                   const std::optional<std::string>& language) {
  static LruCache<std::tuple<std::string, std::string, std::string>, std::shared_ptr<OpenAIASR>> cache(16);
  std::string lang = language ? utf8_trim(*language) : std::string();
  // "Auto" and "AUTO" collapse to the empty string, which is the same cache entry as no language.
  if (iequals(lang, "auto")) lang.clear();
  // The key is resolved first so that a changed OPENAI_API_KEY is a new entry.
  const std::string key = resolve_openai_key(api_key);
  std::string model_name = utf8_trim(model);
  if (model_name.empty()) model_name = OpenAIASR::kDefaultModel;
  // The key is normalised first, so " en " with a blank model and "en" with the default model
  // share one recogniser.
  return cache.get_or_create(std::tuple(key, model_name, lang), [&] {
    return std::make_shared<OpenAIASR>(key, model_name, lang.empty() ? std::nullopt : std::optional(lang));
  });
}

}  // namespace ombrix::speech
