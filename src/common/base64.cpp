/*
 * Converts bytes to Base64 and back in either the standard or the URL-safe alphabet. One encoder
 * and one decoder take the alphabet as a parameter, and the four public functions only choose
 * which alphabet to pass. Encoding always pads the output to a multiple of four characters.
 * Decoding rejects input whose length is not a multiple of four, and any character outside the
 * chosen alphabet.
 */
#include "common/base64.hpp"

#include <array>
#include <cstdint>

namespace ombrix {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, std::string_view alphabet) {
  std::string out;
  // Every started group of three bytes becomes four characters, e.g. 4 bytes reserve (4+2)/3*4 =
  // 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes are packed into 24 bits, then read as four 6-bit alphabet indices from the top
    // down.
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  // One leftover byte gives two characters and "==", two give three characters and "=". For
  // example, "M" gives n = 0x4D0000 and indices 19 and 16, so the output is "TQ==".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> decode(std::string_view text, std::string_view alphabet) {
  // The reverse table is rebuilt on each call, and -1 marks every byte that is not in the
  // alphabet.
  std::array<int, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);

  if (text.size() % 4 != 0) return std::nullopt;
  // At most two trailing '=' are stripped, and only the rest is looked up.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view body = text.substr(0, text.size() - padding);

  std::string out;
  out.reserve(body.size() / 4 * 3 + 2);
  // Each character adds 6 bits to acc, and whenever 8 or more are pending the top 8 become a byte.
  // Bits left over at the end are dropped. For "TQ==" the body is "TQ": 19 then 16 gives acc 1232
  // with 12 bits, and 1232>>4 = 77 = 'M'. Older bits shift out of the 32-bit acc without harm,
  // because only the low 12 bits are ever read.
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : body) {
    const int v = values[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;  // also catches `=` inside the text or a third `=`
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandard); }
std::string base64_url_encode(std::string_view bytes) { return encode(bytes, kUrlSafe); }
std::optional<std::string> base64_decode(std::string_view text) { return decode(text, kStandard); }
std::optional<std::string> base64_url_decode(std::string_view text) { return decode(text, kUrlSafe); }

}  // namespace ombrix
