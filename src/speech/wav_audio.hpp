#pragma once
// WAV encoding and decoding for the voice paths: uploads become 16 kHz mono
// 16-bit PCM for recognition, synthesised WAV becomes float samples.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::speech {

// Audio that could not be decoded at all (not a container libsndfile reads).
class AudioDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first channel of a decoded file as floats in -1..1, with the file's rate.
struct DecodedAudio {
  std::vector<float> samples;
  int sample_rate = 0;
};

// Decodes any container libsndfile understands (WAV in every rate and channel
// count at least). Throws AudioDecodeError for undecodable bytes.
DecodedAudio decode_first_channel(std::string_view bytes);

// The sample rate a WAV file declares; 0 when the bytes are not decodable.
int audio_sample_rate(std::string_view bytes);

// Little-endian 16-bit mono PCM at 16000 Hz: first channel only, linear
// resampling when the rate differs, clamped and truncated toward zero.
// Empty when the recording holds no samples; throws AudioDecodeError when
// it cannot be decoded.
std::string decode_wav_bytes_to_pcm16_16k(std::string_view bytes);

// The resampling step on its own (exposed for tests and benchmarks): float
// samples at `rate` to 16 kHz 16-bit PCM bytes.
std::string float_to_pcm16_16k(const std::vector<float>& samples, int rate);

// RIFF/WAVE, PCM, 16 bits, one channel, 44-byte header.
std::string wav_bytes(std::span<const std::int16_t> samples, int sample_rate);
// The same container around PCM bytes already in little-endian 16-bit form.
std::string pcm16_to_wav_bytes(std::string_view pcm16, int sample_rate);

// Playing time estimated from the byte length alone (the header counts as
// samples): 0 for empty bytes or a rate of 0 or less.
double estimate_wav_seconds(std::string_view wav, int sample_rate);

}  // namespace ombrix::speech
