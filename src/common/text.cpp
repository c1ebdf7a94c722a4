/*
 * Byte-level UTF-8 helpers: char_size gives how many bytes the character at a position takes,
 * treating any malformed byte as a one-byte character, and the counting, validation, cutting and
 * trimming functions all step through text with it, so they never split a well-formed sequence and
 * always make progress on bad input. The ASCII helpers change only A–Z and a–z, leaving multi-byte
 * sequences untouched.
 */
#include "common/text.hpp"

#include <algorithm>

namespace ombrix {

namespace {

// Length in bytes of the character starting at text[pos]; 1 for invalid bytes.
std::size_t char_size(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t size = 1;
  // The lead byte fixes the length; a missing or non-continuation follow byte makes it one byte
  // instead, so "\xC3\xA9" is 2 but "\xC3A" is 1.
  if (lead >= 0xF0 && lead <= 0xF4) size = 4;
  else if (lead >= 0xE0) size = 3;
  else if (lead >= 0xC2 && lead <= 0xDF) size = 2;
  if (size == 1 || pos + size > text.size()) return 1;
  for (std::size_t i = 1; i < size; ++i) {
    if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 1;
  }
  return size;
}

char32_t decode_at(std::string_view text, std::size_t pos, std::size_t size) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (size == 1) return lead;
  // The lead keeps 5, 4 or 3 payload bits for the 2-, 3- and 4-byte forms and each follow byte
  // adds 6, so C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = lead & (size == 2 ? 0x1F : size == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < size; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  return cp;
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  // Each malformed byte counts as one character.
  for (std::size_t pos = 0; pos < text.size(); pos += char_size(text, pos)) ++count;
  return count;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto size = char_size(text, pos);
    // A one-byte step over a byte at or above 0x80 means a bad lead byte or a truncated sequence.
    if (size == 1 && static_cast<unsigned char>(text[pos]) >= 0x80) return false;
    pos += size;
  }
  return true;
}

std::string utf8_cut(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  // Stops after max_chars characters or at the end of the text; zero gives an empty string.
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) pos += char_size(text, pos);
  return std::string(text.substr(0, pos));
}

std::string utf8_trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto size = char_size(text, begin);
    if (!is_unicode_space(decode_at(text, begin, size))) break;
    begin += size;
  }
  // end trails the last non-space character seen, so text that is all space gives begin == end and
  // an empty result.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const auto size = char_size(text, pos);
    if (!is_unicode_space(decode_at(text, pos, size))) end = pos + size;
    pos += size;
  }
  return std::string(text.substr(begin, end - begin));
}

void append_utf8(std::string& out, char32_t cp) {
  // Encodes by range: below 0x80 one byte, below 0x800 two, below 0x10000 three, otherwise four;
  // 0xE9 becomes C3 A9.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c); });
  return out;
}

std::string trim_ascii(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_ascii_space(text[begin])) ++begin;
  while (end > begin && is_ascii_space(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

bool iequals(std::string_view a, std::string_view b) {
  // Comparing sizes first skips the lowercase copies for strings that cannot be equal.
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto pos = text.find(separator, start);
    // Every separator makes a boundary, so the result always has at least one element: "" gives
    // {""}, "a,,b" gives "a", "", "b", and a trailing separator adds a final empty part.
    parts.emplace_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

}  // namespace ombrix
