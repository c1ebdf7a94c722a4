#pragma once
// Text that may hold keys is passed through here before it is logged or
// returned: redaction of recognisable secrets and bounded rendering.
#include <cstddef>
#include <string>
#include <string_view>

namespace ombrix::workspace {

// Replaces API keys, bearer tokens, provider and git-host tokens and
// `api_key=...` values with "[REDACTED]", keeping the labels around them.
std::string redact_secrets(std::string_view text);

// The text trimmed and redacted; longer than `limit` characters, its first
// `limit` characters followed by "…". Blank text gives empty text.
std::string safe_str(std::string_view text, std::size_t limit = 240);

}  // namespace ombrix::workspace
