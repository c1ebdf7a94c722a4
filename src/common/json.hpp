#pragma once
// The one JSON type of the project (key order is part of the API) and the
// helpers every module uses to read and write JSON text.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

using Json = nlohmann::ordered_json;

// Parses text; nullopt when it is not valid JSON. Never throws.
std::optional<Json> parse_json(std::string_view text);

// Parses text; `fallback` when it is not valid JSON or not of the fallback's kind
// (object or array) when the fallback is one of those.
Json parse_json_or(std::string_view text, Json fallback);

// Compact JSON (`{"a":1}`), non-ASCII unescaped, invalid UTF-8 replaced by U+FFFD.
std::string dump_json(const Json& value);

// JSON with `", "` and `": "` separators, the form used for stored tool messages
// and template output. Non-ASCII unescaped, invalid UTF-8 replaced.
std::string dump_json_spaced(const Json& value);

}  // namespace ombrix
