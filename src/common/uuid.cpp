/*
 * Creates random version-4 UUIDs and converts between their plain 32-digit hex and hyphenated
 * spellings. new_uuid builds the hex form and hyphenates it. parse_uuid_hex reduces any accepted
 * spelling back to lower-case hex.
 */
#include "common/uuid.hpp"

#include "common/random.hpp"
#include "common/text.hpp"

#include <cctype>

namespace ombrix {

std::string new_uuid_hex() {
  auto bytes = secure_random_bytes(16);
  // Sets the version nibble to 4, and below, the two top variant bits to binary 10.
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

std::string new_uuid() { return uuid_hyphenated(new_uuid_hex()); }

std::optional<std::string> parse_uuid_hex(std::string_view text) {
  // Lower-casing first makes the prefix and brace matching case-blind and the returned hex
  // lower-case.
  std::string s = ascii_lower(trim_ascii(text));
  if (s.rfind("urn:", 0) == 0) s.erase(0, 4);
  if (s.rfind("uuid:", 0) == 0) s.erase(0, 5);
  if (s.size() >= 2 && s.front() == '{' && s.back() == '}') s = s.substr(1, s.size() - 2);
  std::string hex;
  for (char c : s) {
    if (c == '-') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    hex += c;
  }
  if (hex.size() != 32) return std::nullopt;
  // Hyphens are accepted only in the full 36-character form at positions 8, 13, 18 and 23, or not
  // at all. For example, 32 hex digits with two hyphens (34 characters) fail the next check.
  if (s.size() == 36 && (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')) return std::nullopt;
  if (s.size() != 32 && s.size() != 36) return std::nullopt;
  return hex;
}

std::string uuid_hyphenated(std::string_view hex) {
  if (hex.size() != 32) return std::string(hex);
  std::string out;
  out.reserve(36);
  out.append(hex.substr(0, 8)).append("-").append(hex.substr(8, 4)).append("-").append(hex.substr(12, 4))
      .append("-").append(hex.substr(16, 4)).append("-").append(hex.substr(20));
  return out;
}

}  // namespace ombrix
