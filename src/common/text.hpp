#pragma once
// Text helpers. Lengths, cuts and trims of user-visible text count Unicode
// characters (code points), never bytes; invalid bytes count as one character each.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

std::size_t utf8_length(std::string_view text);
// The first `max_chars` characters of `text`.
std::string utf8_cut(std::string_view text, std::size_t max_chars);
// Removes Unicode white space (the characters Python's str.strip removes) at both ends.
std::string utf8_trim(std::string_view text);
// True when every byte belongs to a well-formed UTF-8 sequence.
bool is_valid_utf8(std::string_view text);
// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t code_point);

// ASCII helpers for protocol text (headers, settings, names).
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
std::string trim_ascii(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view text, std::string_view prefix);
std::vector<std::string> split(std::string_view text, char separator);

}  // namespace ombrix
