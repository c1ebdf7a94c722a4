/*
 * Tests the speech clients against the fake provider run by FakeOpenAITest, which serves queued or
 * default replies per path and logs each request, so tests check both what a client returns and
 * what it sent. Transcription posts a multipart WAV and trims the text; synthesis posts JSON and
 * returns or decodes WAV; the get_ functions share clients per configuration through an LruCache.
 * Other tests cover missing keys, provider errors, bot voice fields, concurrent synthesis and
 * eviction.
 */
#include "common/http_client.hpp"
#include "fakes/fake_provider.hpp"
#include "speech/client_cache.hpp"
#include "speech/openai_asr.hpp"
#include "speech/openai_speech_env.hpp"
#include "speech/openai_tts.hpp"
#include "speech/wav_audio.hpp"

#include "support/fake_openai_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace ombrix;
using namespace ombrix::speech;
using namespace ombrix::fake;
using std::chrono::milliseconds;

namespace {

using OpenAISpeechTest = test::FakeOpenAITest;

// Eight bytes, so four 16-bit samples; the explicit length keeps the embedded zero bytes.
const std::string kPcm("\x01\x00\xff\x7f\x00\x80\x10\x20", 8);

// The value of a plain multipart field, nullopt when the form lacks it.
std::optional<std::string> form_field(const std::string& body, const std::string& name) {
  const std::string marker = "name=\"" + name + "\"";
  const auto at = body.find(marker);
  if (at == std::string::npos) return std::nullopt;
  // The value starts after the blank line that closes the part's headers; the +4 skips those four
  // bytes.
  const auto start = body.find("\r\n\r\n", at) + 4;
  return body.substr(start, body.find("\r\n--", start) - start);
}

}  // namespace

TEST_F(OpenAISpeechTest, TranscriptionSendsAMultipartWavAndTrimsTheText) {
  fake.enqueue("/v1/audio/transcriptions", FakeReply::json({{"text", "  hallo welt \n"}}));
  // Arguments are key, model and language; the blank model falls back to the default transcription
  // model asserted below.
  OpenAIASR asr("sk-test", " ", "de");
  const AsrResult result = asr.transcribe_pcm16(kPcm, 16000);
  EXPECT_EQ(result.text, "hallo welt");
  EXPECT_EQ(result.language, "de");

  const auto requests = fake.requests_to("/v1/audio/transcriptions");
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(form_field(r.body, "model"), "gpt-4o-mini-transcribe");
  EXPECT_EQ(form_field(r.body, "language"), "de");
  EXPECT_NE(r.body.find("name=\"file\"; filename=\"audio.wav\""), std::string::npos);
  // The file part must be, byte for byte, the WAV that pcm16_to_wav_bytes builds from the same
  // samples and rate.
  EXPECT_EQ(form_field(r.body, "file"), pcm16_to_wav_bytes(kPcm, 16000));
}

TEST_F(OpenAISpeechTest, TranscriptionWithDetectionEmptyPcmAndTheEnvironmentKey) {
  setenv("OPENAI_API_KEY", "sk-env", 1);
  // No key is given, so the environment key is used; AUTO means language detection, hence no
  // language.
  auto asr = get_asr(std::nullopt, "whisper-1", "AUTO");
  EXPECT_EQ(asr->language(), std::nullopt);
  EXPECT_EQ(asr->model(), "whisper-1");

  EXPECT_EQ(asr->transcribe_pcm16("", 16000).text, "");
  EXPECT_TRUE(fake.requests().empty());

  const AsrResult result = asr->transcribe_pcm16(kPcm, 8000);
  EXPECT_EQ(result.text, "fake transcript");
  EXPECT_EQ(result.language, std::nullopt);
  const auto requests = fake.requests_to("/v1/audio/transcriptions");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-env");
  EXPECT_EQ(form_field(requests[0].body, "language"), std::nullopt);
  // The WAV header carries the 8000 Hz rate passed in, not a fixed one.
  EXPECT_EQ(audio_sample_rate(*form_field(requests[0].body, "file")), 8000);

  // One recogniser per configuration; "auto" and blank are the same one.
  EXPECT_EQ(get_asr(std::nullopt, "whisper-1", ""), asr);
  // An explicit key equal to the environment key, with no language, hits the same cached
  // recogniser; a different language builds another.
  EXPECT_EQ(get_asr("sk-env", "whisper-1", std::nullopt), asr);
  EXPECT_NE(get_asr(std::nullopt, "whisper-1", "fr"), asr);
}

TEST_F(OpenAISpeechTest, MissingKeysFailWithTheUserFacingMessages) {
  const std::string no_key = "No OpenAI API key found (set OPENAI_API_KEY or add a key in Studio).";
  const auto message_of = [](auto&& make) -> std::string {
    try {
      make();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  };
  // These expect the no-key message, so OPENAI_API_KEY is unset at this point; a blank key such as
  // a single space counts as missing.
  EXPECT_EQ(message_of([] { OpenAIASR("", "", std::nullopt); }), no_key);
  EXPECT_EQ(message_of([] { OpenAITTS(std::nullopt, "", "", 1.0); }), no_key);
  EXPECT_EQ(message_of([] { get_asr(" ", "", "en"); }), no_key);
  setenv("OPENAI_API_KEY", "sk-env", 1);  // the synthesis path wants an explicit key
  // Even with the environment key set, get_tts_synth_fn with an empty key fails with its own
  // message.
  EXPECT_EQ(message_of([] { get_tts_synth_fn(Json::object(), ""); }),
            "No OpenAI API key configured for OpenAI TTS.");
}

TEST_F(OpenAISpeechTest, ServiceErrorsPropagateWithStatusAndProviderMessageButNoKey) {
  struct Case {
    int status;
    Json body;
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {401, {{"error", {{"message", "Incorrect API key provided: sk-secret-123"}}}}, "Incorrect API key provided"},
      {500, {{"error", {{"message", "upstream broke"}}}}, "upstream broke"},
  };
  // The 401 message contains this key, so any leak into the thrown text would show.
  OpenAIASR asr("sk-secret-123", "", std::nullopt);
  OpenAITTS tts("sk-secret-123", "", "", 1.0);
  for (const auto& c : cases) {
    fake.enqueue("/v1/audio/transcriptions", FakeReply::error(c.status, c.body));
    fake.enqueue("/v1/audio/speech", FakeReply::error(c.status, c.body));
    // Pass 0 transcribes and pass 1 synthesises, each consuming the reply queued for its own path.
    for (int which = 0; which < 2; ++which) {
      try {
        if (which == 0) asr.transcribe_pcm16(kPcm, 16000);
        else tts.synthesize_wav_bytes("Hello");
        ADD_FAILURE() << "no error for status " << c.status;
      } catch (const HttpError& e) {
        EXPECT_EQ(e.status(), c.status);
        EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("sk-secret-123"), std::string::npos) << e.what();
      }
    }
  }
  fake.enqueue("/v1/audio/transcriptions", FakeReply::text(200, "not json"));
  // A 200 reply that is not JSON still fails the transcription.
  EXPECT_THROW(asr.transcribe_pcm16(kPcm, 16000), std::runtime_error);
}

TEST_F(OpenAISpeechTest, SynthesisSendsTheDocumentedRequestAndReturnsTheWav) {
  // Blank model, blank voice and zero speed fall back to the defaults seen in the request below.
  OpenAITTS tts("sk-test", "", " ", 0.0);
  const std::string wav = tts.synthesize_wav_bytes("  Hello  ");
  // The fake's default speech reply holds 2400 + 1200 samples per input character, so the trimmed
  // Hello gives 2400 + 6000 = 8400 samples, showing the text was trimmed before sending.
  EXPECT_EQ(wav, make_wav_24k(2400 + 1200 * 5));

  const auto requests = fake.requests_to("/v1/audio/speech");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(requests[0].json(), (Json{{"model", "gpt-4o-mini-tts"},
                                      {"voice", "alloy"},
                                      {"input", "Hello"},
                                      {"response_format", "wav"},
                                      {"speed", 1.0}}));

  const TtsAudio audio = tts.synthesize("Hi");
  EXPECT_EQ(audio.sample_rate, 24000);
  ASSERT_EQ(audio.audio.size(), 2400u + 1200 * 2);
  const std::string expected = make_wav_24k(2400 + 1200 * 2);
  // Each sample is rebuilt from two little-endian bytes after the 44-byte header and must equal
  // value / 32768, so 16384 decodes to 0.5.
  for (std::size_t i : {0u, 1u, 7u, 2000u}) {
    const auto s = static_cast<std::int16_t>(static_cast<std::uint8_t>(expected[44 + 2 * i]) |
                                             (static_cast<std::uint8_t>(expected[45 + 2 * i]) << 8));
    EXPECT_FLOAT_EQ(audio.audio[i], s / 32768.0f) << i;
  }

  fake.clear_log();
  // Blank text returns no audio and sends nothing; the log was cleared first, so only these calls
  // count.
  EXPECT_EQ(tts.synthesize_wav_bytes(" \n "), "");
  EXPECT_TRUE(tts.synthesize("").audio.empty());
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(OpenAISpeechTest, SynthFnTakesTheBotsVoiceAndReportsTheWavsRate) {
  struct Case {
    Json bot;
    Json expected_speed;
    std::optional<FakeReply> reply;
    int expected_rate;
  };
  // A non-numeric string, zero or null speed gives 1.0, and a numeric string is parsed; the rate
  // comes from a valid WAV reply's header, else it is 24000.
  const std::vector<Case> cases = {
      {{{"openai_tts_model", "tts-x"}, {"openai_tts_voice", "verse"}, {"openai_tts_speed", "fast"}}, 1.0, {}, 24000},
      {{{"openai_tts_model", "tts-x"}, {"openai_tts_voice", "verse"}, {"openai_tts_speed", 0}}, 1.0, {}, 24000},
      {{{"openai_tts_model", "tts-x"}, {"openai_tts_voice", "verse"}, {"openai_tts_speed", "1.5"}}, 1.5,
       FakeReply::binary(pcm16_to_wav_bytes(kPcm, 16000), "audio/wav"), 16000},
      {{{"openai_tts_model", "tts-x"}, {"openai_tts_voice", "verse"}, {"openai_tts_speed", 0.75}}, 0.75,
       FakeReply::binary("not a wav", "audio/wav"), 24000},
      {{{"openai_tts_model", "tts-x"}, {"openai_tts_voice", "verse"}, {"openai_tts_speed", nullptr}}, 1.0, {}, 24000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dump_json(c.bot));
    fake.clear_log();
    if (c.reply) fake.enqueue("/v1/audio/speech", *c.reply);
    const auto synth = get_tts_synth_fn(c.bot, "sk-test");
    const auto [wav, rate] = synth("Speak");
    EXPECT_EQ(rate, c.expected_rate);
    EXPECT_FALSE(wav.empty());
    const auto requests = fake.requests_to("/v1/audio/speech");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].json()["model"], "tts-x");
    EXPECT_EQ(requests[0].json()["voice"], "verse");
    EXPECT_EQ(requests[0].json()["speed"], c.expected_speed);
  }
  // A bot without voice fields gets the defaults.
  fake.clear_log();
  get_tts_synth_fn(Json::object(), "sk-test")("Speak");
  const Json sent = fake.requests_to("/v1/audio/speech").at(0).json();
  EXPECT_EQ(sent["model"], "gpt-4o-mini-tts");
  EXPECT_EQ(sent["voice"], "alloy");
  EXPECT_EQ(sent["speed"], 1.0);
}

TEST_F(OpenAISpeechTest, SynthesisForOneVoiceIsNotSerialisedAcrossCallers) {
  // Each reply is held back; both requests must reach the provider while
  // the other is still waiting for its answer.
  for (int i = 0; i < 2; ++i) {
    // Each reply holds its single chunk back for 1500 ms, long enough for both requests to be
    // logged while neither has an answer.
    FakeReply slow = FakeReply::binary(make_wav_24k(100), "audio/wav");
    slow.streamed = true;
    slow.chunks = {{make_wav_24k(100), milliseconds(1500)}};
    fake.enqueue("/v1/audio/speech", slow);
  }
  const auto synth = get_tts_synth_fn(Json::object(), "sk-parallel");
  std::atomic<int> finished{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 2; ++i) callers.emplace_back([&] { synth("Same voice"); ++finished; });
  while (fake.requests_to("/v1/audio/speech").size() < 2 && finished == 0) std::this_thread::yield();
  EXPECT_EQ(fake.requests_to("/v1/audio/speech").size(), 2u);
  EXPECT_EQ(finished.load(), 0) << "the second call only started after the first had finished";
  for (auto& t : callers) t.join();
  EXPECT_EQ(finished.load(), 2);
}

TEST(LruCache, DropsTheLeastRecentlyUsedAndKeepsHeldEntriesAlive) {
  // Capacity 16; get uses made to count how many values the factory built.
  LruCache<int, std::shared_ptr<int>> cache(16);
  int made = 0;
  const auto get = [&](int key) { return cache.get_or_create(key, [&] { ++made; return std::make_shared<int>(key); }); };
  auto held = get(0);
  for (int k = 1; k < 16; ++k) get(k);
  EXPECT_EQ(get(0), held);  // a hit, and now the most recent
  get(16);                  // drops 1, the least recent
  EXPECT_EQ(made, 17);
  EXPECT_EQ(cache.size(), 16u);
  get(1);
  // Key 1 was evicted, so it is built again, pushing out key 2, now the least recent.
  EXPECT_EQ(made, 18);
  for (int k = 100; k < 116; ++k) get(k);  // drops 0 as well
  EXPECT_EQ(*held, 0);                     // still valid for its holder
  EXPECT_NE(get(0), held);
  // A throwing factory passes its exception through and adds no entry, so the size stays 16.
  EXPECT_THROW(cache.get_or_create(999, []() -> std::shared_ptr<int> { throw std::runtime_error("no"); }),
               std::runtime_error);
  EXPECT_EQ(cache.size(), 16u);
}

TEST_F(OpenAISpeechTest, AnEvictedSynthesiserStillWorksForItsHolder) {
  const TtsHandle first = get_openai_tts_handle("sk-lru", "model-0", "alloy", 1.0);
  // A blank voice and zero speed resolve to the same configuration as alloy at 1.0, so the cached
  // synthesiser is shared.
  EXPECT_EQ(get_openai_tts_handle("sk-lru", "model-0", "", 0.0).tts, first.tts);
  // Sixteen other models push model-0 out, so the next lookup builds a new synthesiser with a new
  // lock.
  for (int i = 1; i <= 16; ++i) get_openai_tts_handle("sk-lru", "model-" + std::to_string(i), "alloy", 1.0);
  const TtsHandle again = get_openai_tts_handle("sk-lru", "model-0", "alloy", 1.0);
  EXPECT_NE(again.tts, first.tts);
  EXPECT_NE(again.lock, first.lock);

  // The evicted handle's own lock, distinct from the new one's, guards its synthesiser.
  std::lock_guard lock(*first.lock);
  EXPECT_FALSE(first.tts->synthesize_wav_bytes("still here").empty());
  EXPECT_EQ(fake.requests_to("/v1/audio/speech").at(0).json()["model"], "model-0");
}
