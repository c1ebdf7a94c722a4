/*
 * Reads audio from memory through libsndfile and writes minimal 16-bit mono WAV files. A
 * MemoryReader and five callbacks let sf_open_virtual treat a string_view as a read-only file, and
 * decode_first_channel and audio_sample_rate open audio that way. float_to_pcm16_16k resamples
 * linearly to 16 kHz and packs little-endian 16-bit PCM. pcm16_to_wav_bytes prefixes the 44-byte
 * RIFF header.
 */
#include "speech/wav_audio.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ombrix::speech {

namespace {

// libsndfile reads from a memory buffer through these callbacks.
struct MemoryReader {
  // Not owned; the viewed bytes must outlive the open file.
  std::string_view bytes;
  sf_count_t pos = 0;
};

sf_count_t mem_length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryReader*>(user)->bytes.size()); }

sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<MemoryReader*>(user);
  const auto size = static_cast<sf_count_t>(m->bytes.size());
  sf_count_t target = offset;
  if (whence == SEEK_CUR) target = m->pos + offset;
  else if (whence == SEEK_END) target = size + offset;
  // Seeks past either end are clamped rather than failing, and the new position is returned.
  m->pos = std::clamp<sf_count_t>(target, 0, size);
  return m->pos;
}

sf_count_t mem_read(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<MemoryReader*>(user);
  const auto size = static_cast<sf_count_t>(m->bytes.size());
  // Reads stop at the end; at position size this gives 0, which libsndfile takes as end of file.
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - m->pos));
  if (n > 0) std::memcpy(ptr, m->bytes.data() + m->pos, static_cast<std::size_t>(n));
  m->pos += n;
  return n;
}

// Writes are refused, since files are only opened for reading.
sf_count_t mem_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t mem_tell(void* user) { return static_cast<MemoryReader*>(user)->pos; }

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

SndfilePtr open_memory(MemoryReader& reader, SF_INFO& info) {
  // Shared by all calls; each call's position lives in its own reader.
  static SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
  // For reading, libsndfile expects SF_INFO zeroed before the open, and it fills it in.
  info = SF_INFO{};
  return SndfilePtr(sf_open_virtual(&io, SFM_READ, &info, &reader));
}

void put_le16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
void put_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// n * 16000 / rate rounded to the nearest integer, halves to even, computed
// exactly so that long recordings do not pick up floating-point error.
std::int64_t resampled_length(std::int64_t n, std::int64_t rate) {
  const std::int64_t num = n * 16000;
  std::int64_t q = num / rate;
  const std::int64_t twice_rem = 2 * (num % rate);
  // Round half to even: n=3 at 96000 gives num 48000, q 0, and an exact tie with q even, so the
  // result stays 0; n=9 gives q 1 with a tie and q odd, so the result is 2.
  if (twice_rem > rate || (twice_rem == rate && (q % 2) != 0)) ++q;
  return q;
}

std::int16_t to_pcm16(double v) {
  v = std::clamp(v, -1.0, 1.0);
  return static_cast<std::int16_t>(v * 32767.0);  // truncation toward zero
}

}  // namespace

DecodedAudio decode_first_channel(std::string_view bytes) {
  MemoryReader reader{bytes};
  SF_INFO info;
  SndfilePtr file = open_memory(reader, info);
  // sf_strerror(nullptr) reports the last error libsndfile recorded, which here is the failed
  // open.
  if (!file) throw AudioDecodeError(std::string("could not decode audio: ") + sf_strerror(nullptr));
  DecodedAudio out;
  out.sample_rate = info.samplerate;
  // At least one channel, so the stride used below is never 0.
  const int channels = std::max(1, info.channels);
  std::vector<float> frames(static_cast<std::size_t>(4096) * static_cast<std::size_t>(channels));
  // info.frames is only a size hint; a negative count reserves nothing.
  out.samples.reserve(static_cast<std::size_t>(std::max<sf_count_t>(0, info.frames)));
  for (;;) {
    const sf_count_t got = sf_readf_float(file.get(), frames.data(), 4096);
    if (got <= 0) break;
    // Frames are interleaved: frame i's first-channel sample sits at index i * channels.
    for (sf_count_t i = 0; i < got; ++i) out.samples.push_back(frames[static_cast<std::size_t>(i * channels)]);
  }
  return out;
}

int audio_sample_rate(std::string_view bytes) {
  MemoryReader reader{bytes};
  SF_INFO info;
  SndfilePtr file = open_memory(reader, info);
  return file ? info.samplerate : 0;
}

std::string float_to_pcm16_16k(const std::vector<float>& samples, int rate) {
  std::string out;
  if (samples.empty()) return out;
  const std::size_t n_in = samples.size();
  if (rate == 16000) {
    // Not resampled: the float32 samples are scaled in float32, as decoded.
    out.reserve(n_in * 2);
    for (float s : samples) {
      const float c = std::clamp(s, -1.0f, 1.0f);
      // The float-to-int16 cast truncates toward zero, the same as to_pcm16 on the resampling
      // path.
      put_le16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(c * 32767.0f)));
    }
    return out;
  }
  // A rate of 0 or less gives empty output instead of dividing by zero in resampled_length.
  if (rate <= 0) return out;
  const std::int64_t n_out = resampled_length(static_cast<std::int64_t>(n_in), rate);
  // Very short input can round to no output, for example 1 sample at 48000 Hz gives 0.33, which
  // rounds to 0.
  if (n_out <= 0) return out;
  out.reserve(static_cast<std::size_t>(n_out) * 2);
  // Input sample i sits at i/n_in and output sample j at j/n_out on 0..1;
  // positions are computed the same way for both so that equal positions
  // land exactly on an input sample.
  const double step_in = 1.0 / static_cast<double>(n_in);
  const double step_out = 1.0 / static_cast<double>(n_out);
  // Output positions at or past the last input sample copy that sample instead of extrapolating.
  const double last_pos = static_cast<double>(n_in - 1) * step_in;
  std::size_t k = 0;
  for (std::int64_t j = 0; j < n_out; ++j) {
    const double x = static_cast<double>(j) * step_out;
    double v;
    if (x >= last_pos) {
      v = samples[n_in - 1];
    } else {
      while (k + 1 < n_in && static_cast<double>(k + 1) * step_in <= x) ++k;
      const double x0 = static_cast<double>(k) * step_in;
      const double x1 = static_cast<double>(k + 1) * step_in;
      const double y0 = samples[k];
      const double y1 = samples[k + 1];
      // An exact hit takes the input sample; otherwise the value is interpolated linearly between
      // samples k and k+1.
      v = x == x0 ? y0 : (y1 - y0) / (x1 - x0) * (x - x0) + y0;
    }
    put_le16(out, static_cast<std::uint16_t>(to_pcm16(v)));
  }
  return out;
}

std::string decode_wav_bytes_to_pcm16_16k(std::string_view bytes) {
  const DecodedAudio audio = decode_first_channel(bytes);
  return float_to_pcm16_16k(audio.samples, audio.sample_rate);
}

std::string pcm16_to_wav_bytes(std::string_view pcm16, int sample_rate) {
  // RIFF stores the sizes and the rate as 32-bit little-endian fields.
  const auto data_size = static_cast<std::uint32_t>(pcm16.size());
  const auto rate = static_cast<std::uint32_t>(sample_rate);
  std::string out;
  out.reserve(44 + pcm16.size());
  out += "RIFF";
  // The RIFF size counts everything after this field, which is 36 header bytes plus the data; 1000
  // PCM bytes give 1036.
  put_le32(out, 36 + data_size);
  out += "WAVEfmt ";
  // 16 is the size of the fmt chunk for plain PCM.
  put_le32(out, 16);
  put_le16(out, 1);         // PCM
  put_le16(out, 1);         // one channel
  put_le32(out, rate);
  put_le32(out, rate * 2);  // bytes per second
  put_le16(out, 2);         // bytes per frame
  put_le16(out, 16);        // bits per sample
  out += "data";
  put_le32(out, data_size);
  out.append(pcm16);
  return out;
}

std::string wav_bytes(std::span<const std::int16_t> samples, int sample_rate) {
  std::string pcm;
  pcm.reserve(samples.size() * 2);
  for (std::int16_t s : samples) put_le16(pcm, static_cast<std::uint16_t>(s));
  return pcm16_to_wav_bytes(pcm, sample_rate);
}

double estimate_wav_seconds(std::string_view wav, int sample_rate) {
  if (wav.empty() || sample_rate <= 0) return 0.0;
  // Two bytes count as one sample: 32044 bytes at 16000 Hz give 16022 samples, about 1.0014 s.
  return static_cast<double>(wav.size() / 2) / static_cast<double>(sample_rate);
}

}  // namespace ombrix::speech
