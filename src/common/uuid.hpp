#pragma once
// Random version-4 UUIDs: 32 lower-case hex digits in the database, the
// hyphenated 8-4-4-4-12 form in JSON and URLs.
#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

std::string new_uuid_hex();
std::string new_uuid();  // hyphenated
// Hex form of any accepted spelling (hyphenated, plain hex, braces, `urn:uuid:`,
// any letter case); nullopt when the text is not a UUID.
std::optional<std::string> parse_uuid_hex(std::string_view text);
// Hyphenated form of a 32-digit hex id (returned unchanged when it is not one).
std::string uuid_hyphenated(std::string_view hex);

}  // namespace ombrix
