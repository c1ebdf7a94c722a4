#pragma once
// Turning secrets into text that is safe to show: hints for stored keys and
// tokens, and masked header values for tool and bot listings.
#include <cstddef>
#include <string>
#include <string_view>

namespace ombrix {

// The trimmed value as one `*` per character when it has at most
// show_start + show_end characters; otherwise its first `show_start`
// characters, eight `*` and its last `show_end` characters.
std::string mask_secret(std::string_view value, std::size_t show_start = 6, std::size_t show_end = 4);

// The hint stored beside every secret: empty for a blank value, else mask_secret.
std::string build_hint(std::string_view value);

// A header value for display (not trimmed): `***` up to 19 characters,
// otherwise the first 10 characters, `...` and the last 6.
std::string mask_header_value(std::string_view value);

// The headers JSON object with its Authorization value masked, as compact JSON;
// empty for text that is not a JSON object (empty text counts as `{}`).
std::string mask_headers_json(std::string_view headers_json);

// True when the text (empty counts as `{}`) is a JSON object with an entry.
bool headers_configured(std::string_view headers_json);

}  // namespace ombrix
