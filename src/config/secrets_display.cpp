/*
 * Produces display forms of secrets and HTTP header sets, always counting Unicode characters.
 * mask_secret keeps a few characters at each end around eight stars, and build_hint applies it to
 * non-blank values. mask_headers_json copies a JSON header object and masks only string
 * Authorization values through mask_header_value, keeping a `Bearer ` prefix visible.
 */
#include "config/secrets_display.hpp"

#include "common/json.hpp"
#include "common/text.hpp"

namespace ombrix {

namespace {

// The last `count` characters of `text`, which has `length` characters.
std::string utf8_tail(std::string_view text, std::size_t length, std::size_t count) {
  if (count >= length) return std::string(text);
  // The byte size of utf8_cut's result is the byte offset where the tail starts, so no multi-byte
  // character is split.
  return std::string(text.substr(utf8_cut(text, length - count).size()));
}

std::optional<Json> parse_headers(std::string_view headers_json) {
  return parse_json(headers_json.empty() ? std::string_view("{}") : headers_json);
}

std::string mask_authorization(std::string_view raw) {
  const std::string value = utf8_trim(raw);
  if (istarts_with(value, "bearer ")) {
    // The prefix match is case-blind, but the output is written as `Bearer `. The token after the
    // first space is trimmed and masked on its own.
    return "Bearer " + mask_header_value(utf8_trim(std::string_view(value).substr(value.find(' ') + 1)));
  }
  return mask_header_value(value);
}

}  // namespace

std::string mask_secret(std::string_view value, std::size_t show_start, std::size_t show_end) {
  const std::string text = utf8_trim(value);
  const std::size_t length = utf8_length(text);
  // A value too short to show both ends becomes all stars, one per character.
  if (length <= show_start + show_end) return std::string(length, '*');
  return utf8_cut(text, show_start) + std::string(8, '*') + utf8_tail(text, length, show_end);
}

std::string build_hint(std::string_view value) {
  const std::string text = utf8_trim(value);
  return text.empty() ? std::string() : mask_secret(text);
}

std::string mask_header_value(std::string_view value) {
  const std::size_t length = utf8_length(value);
  // Values of 19 characters or fewer reveal nothing. A 30-character value shows its first 10 and
  // last 6 characters around `...`.
  if (length <= 19) return "***";
  return utf8_cut(value, 10) + "..." + utf8_tail(value, length, 6);
}

std::string mask_headers_json(std::string_view headers_json) {
  try {
    const auto parsed = parse_headers(headers_json);
    // Unparseable text or a non-object gives an empty string, as does any exception below.
    if (!parsed || !parsed->is_object()) return {};
    Json masked = Json::object();
    for (const auto& [key, value] : parsed->items()) {
      if (value.is_string() && iequals(key, "authorization")) {
        masked[key] = mask_authorization(value.get_ref<const std::string&>());
      } else {
        masked[key] = value;
      }
    }
    return dump_json(masked);
  } catch (const std::exception&) {
    return {};
  }
}

bool headers_configured(std::string_view headers_json) {
  const auto parsed = parse_headers(headers_json);
  // Empty text parses as `{}`, so it counts as not configured.
  return parsed && parsed->is_object() && !parsed->empty();
}

}  // namespace ombrix
