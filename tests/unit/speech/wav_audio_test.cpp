/*
 * Tests the WAV decoding and encoding helpers against files written by libsndfile. Input is
 * downmixed by keeping the first channel, resampled to 16 kHz by linear interpolation, and
 * converted to 16-bit PCM by clamping to [-1, 1], scaling by 32767 and truncating. The PCM comes
 * back as a byte string, which pcm_samples turns into int16 values for comparison. The encoder is
 * checked for its 44-byte header and for a round trip through decode_first_channel. The file also
 * covers empty and unreadable input and the duration estimate made from a byte count.
 */
#include "speech/wav_audio.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>

using namespace ombrix::speech;

namespace {

// Writes interleaved frames with libsndfile itself, so the decoder is tested
// against files it did not produce.
template <class Sample>
std::string make_wav(const std::vector<Sample>& interleaved, int rate, int channels, int subtype) {
  // Writes a WAV with the given rate, channel count and libsndfile subtype into a scratch
  // directory, then returns its raw bytes so each test hands the decoder an in-memory string.
  ombrix::test::TempDir dir;
  const auto path = (dir.path() / "in.wav").string();
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | subtype;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
  // The frame count is the sample count divided by channels, so 96000 interleaved stereo samples
  // give 48000 frames.
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
  // A float vector goes to the float writer and any other sample type goes to the 16-bit writer,
  // so Sample is expected to be float or int16.
  if constexpr (std::is_same_v<Sample, float>) sf_writef_float(f, interleaved.data(), frames);
  else sf_writef_short(f, interleaved.data(), frames);
  sf_close(f);
  return ombrix::test::read_file(path);
}

// Reads the decoder's output bytes as native 16-bit samples, halving the byte count, so an odd
// trailing byte would be dropped.
std::vector<std::int16_t> pcm_samples(const std::string& pcm) {
  std::vector<std::int16_t> out(pcm.size() / 2);
  std::memcpy(out.data(), pcm.data(), out.size() * 2);
  return out;
}

}  // namespace

TEST(WavAudio, StereoAt48kKeepsLeftChannelAndResamplesToSixteenThousand) {
  std::vector<std::int16_t> frames;
  for (int i = 0; i < 48000; ++i) {
    frames.push_back(16384);   // left: 0.5
    frames.push_back(-16384);  // right: -0.5, must not leak in
  }
  // 48000 frames at 48 kHz are one second, so 16000 samples are expected at 16 kHz.
  const auto pcm = pcm_samples(decode_wav_bytes_to_pcm16_16k(make_wav(frames, 48000, 2, SF_FORMAT_PCM_16)));
  ASSERT_EQ(pcm.size(), 16000u);
  for (std::size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], 16383) << i;  // 0.5 * 32767, truncated
}

TEST(WavAudio, SixteenKilohertzInputIsOnlyClampedAndTruncated) {
  const std::vector<float> in = {1.5f, -2.0f, 0.5f, -0.5f, 0.25f, 0.0f, -1.0f};
  // 1.5 and -2.0 are clamped to 1 and -1, which map to 32767 and -32767 and never to -32768; 0.25
  // * 32767 = 8191.75 truncates to 8191.
  const auto pcm = pcm_samples(decode_wav_bytes_to_pcm16_16k(make_wav(in, 16000, 1, SF_FORMAT_FLOAT)));
  EXPECT_EQ(pcm, (std::vector<std::int16_t>{32767, -32767, 16383, -16383, 8191, 0, -32767}));
}

TEST(WavAudio, LinearInterpolationFollowsThePositionRule) {
  struct Case {
    int rate;
    std::vector<float> in;
    std::vector<std::int16_t> out;
  };
  const std::vector<Case> cases = {
      // Output positions 0, .25, .5, .75 over inputs at 0 and .5: the last two
      // lie at or past the last input and take its value.
      {8000, {-0.5f, 0.5f}, {-16383, 0, 16383, 16383}},
      {8000, {0.0f, 0.5f}, {0, 8191, 16383, 16383}},
      // 3 * 16000 / 24000 = 2 outputs at 0 and .5; .5 lies midway between
      // the inputs at 1/3 and 2/3.
      {24000, {0.0f, 0.2f, 0.6f}, {0, 13106}},
      // Lengths round halves to even: 1.5 -> 2, 2.5 -> 2, 3.5 -> 4; 1/3 -> 0 is empty.
      {32000, {0.0f, 0.25f, 0.5f}, {0, 12287}},
      {32000, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, {0, 20479}},
      {32000, {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, {0, 5734, 11468, 17202}},
      {48000, {0.5f}, {}},
  };
  // Traced for the seven-sample 32 kHz case: four outputs sit at j/4 of the duration and inputs at
  // k/7, so 0.25 falls at 1.75 input steps, three quarters of the way from 0.1 to 0.2, giving
  // 0.175 * 32767 = 5734.2, which truncates to 5734.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", " << c.in.size() << " samples");
    // The WAV path and the direct float path must yield identical PCM for the same samples and
    // rate.
    EXPECT_EQ(pcm_samples(decode_wav_bytes_to_pcm16_16k(make_wav(c.in, c.rate, 1, SF_FORMAT_FLOAT))), c.out);
    EXPECT_EQ(pcm_samples(float_to_pcm16_16k(c.in, c.rate)), c.out);
  }
}

TEST(WavAudio, EncodedWavRoundTripsThroughTheDecoder) {
  const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 12345, -2000};
  const std::string wav = wav_bytes(samples, 24000);
  // The expected size is a 44-byte header plus two bytes per sample, and re-encoding just the data
  // part must reproduce the same bytes.
  ASSERT_EQ(wav.size(), 44 + samples.size() * 2);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(pcm16_to_wav_bytes(wav.substr(44), 24000), wav);

  const DecodedAudio decoded = decode_first_channel(wav);
  EXPECT_EQ(decoded.sample_rate, 24000);
  EXPECT_EQ(audio_sample_rate(wav), 24000);
  ASSERT_EQ(decoded.samples.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Decoded floats are sample / 32768, so scaling back and rounding restores every value
    // exactly, including -32768.
    EXPECT_EQ(std::lround(decoded.samples[i] * 32768.0f), samples[i]) << i;
  }
  // At 16 kHz the PCM comes back scaled by 32767/32768 and truncated.
  const auto pcm = pcm_samples(decode_wav_bytes_to_pcm16_16k(wav_bytes(samples, 16000)));
  EXPECT_EQ(pcm, (std::vector<std::int16_t>{0, 0, 0, 32766, -32767, 12344, -1999}));
}

TEST(WavAudio, EmptyAndUndecodableInput) {
  // A valid but empty WAV yields empty PCM at any rate, while bytes that are not audio at all,
  // including an empty string, throw AudioDecodeError.
  EXPECT_EQ(decode_wav_bytes_to_pcm16_16k(wav_bytes({}, 16000)), "");
  EXPECT_EQ(decode_wav_bytes_to_pcm16_16k(wav_bytes({}, 44100)), "");
  EXPECT_THROW(decode_wav_bytes_to_pcm16_16k("this is not audio at all, just text"), AudioDecodeError);
  EXPECT_THROW(decode_wav_bytes_to_pcm16_16k(""), AudioDecodeError);
  // Unreadable input makes the rate lookup report 0 instead of throwing.
  EXPECT_EQ(audio_sample_rate("garbage"), 0);
}

TEST(WavAudio, EstimatedSecondsCountTheHeaderAsSamples) {
  struct Case {
    std::size_t bytes;
    int rate;
    double seconds;
  };
  // The estimate is the byte count halved to whole samples over the rate, with no header
  // subtracted: 48044 bytes give 24022 samples and 45 bytes give 22, and a zero or negative rate
  // gives 0.
  for (const auto& c : std::vector<Case>{{48044, 24000, 24022.0 / 24000.0},
                                         {0, 24000, 0.0},
                                         {100, 0, 0.0},
                                         {100, -5, 0.0},
                                         {45, 1, 22.0}}) {
    EXPECT_DOUBLE_EQ(estimate_wav_seconds(std::string(c.bytes, 'x'), c.rate), c.seconds) << c.bytes << "@" << c.rate;
  }
  EXPECT_NEAR(estimate_wav_seconds(std::string(48044, 'x'), 24000), 1.00091, 1e-5);
}
