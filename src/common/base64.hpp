#pragma once
// Base64 in the standard and the URL-safe alphabet, always with `=` padding.
// Decoding is strict (alphabet, padding, length) and reports bad input as
// nullopt instead of throwing, because the input usually comes from outside
// (HTTP headers, stored tokens, key files).
#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

std::string base64_encode(std::string_view bytes);
std::string base64_url_encode(std::string_view bytes);

std::optional<std::string> base64_decode(std::string_view text);
std::optional<std::string> base64_url_decode(std::string_view text);

}  // namespace ombrix
