/*
 * Checks Basic credentials and derives identities from request headers. decode_basic is the one
 * parser behind authentication and the viewer id, and ws_auth_header turns a socket credential
 * into the same header form.
 */
#include "web/app/auth.hpp"

#include "common/base64.hpp"
#include "common/text.hpp"

#include <openssl/crypto.h>

#include <optional>

namespace ombrix::web {

namespace {

// user and password of a `Basic <base64>` header; nullopt when it is not one.
std::optional<std::pair<std::string, std::string>> decode_basic(std::string_view header) {
  const std::string value = utf8_trim(header);
  if (!istarts_with(value, "basic ")) return std::nullopt;
  // The token is whatever follows the first space, trimmed, so extra spaces after the
  // case-insensitive scheme are tolerated.
  const std::string token = utf8_trim(std::string_view(value).substr(value.find(' ') + 1));
  const auto decoded = base64_decode(token);
  if (!decoded || !is_valid_utf8(*decoded)) return std::nullopt;
  const auto colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  // The split happens at the first colon only, so a password may contain colons: user:pa:ss gives
  // user and pa:ss.
  return std::make_pair(decoded->substr(0, colon), decoded->substr(colon + 1));
}

bool constant_time_equals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool basic_auth_ok(const BasicCredentials& configured, std::string_view auth_header) {
  if (!configured.enabled()) return true;
  if (auth_header.empty()) return false;
  const auto credentials = decode_basic(auth_header);
  if (!credentials) return false;
  const bool user_ok = constant_time_equals(credentials->first, configured.user);
  // Both comparisons run before their results are combined, so a wrong user name does not skip the
  // password comparison.
  const bool pass_ok = constant_time_equals(credentials->second, configured.pass);
  return user_ok && pass_ok;
}

std::string viewer_id_from_request(const Request& request) {
  const auto credentials = decode_basic(request.headers.get("authorization"));
  // Only the user name is read here; the password is not checked.
  if (credentials && !credentials->first.empty()) return "basic:" + credentials->first;
  return "local";
}

std::string ws_auth_header(const Request& upgrade_request) {
  std::string value = utf8_trim(upgrade_request.headers.get("authorization"));
  if (value.empty()) value = utf8_trim(upgrade_request.query_param("auth").value_or(""));
  if (value.empty() || istarts_with(value, "basic ")) return value;
  // A bare token such as abc from ?auth=abc becomes Basic abc; a value that already carries the
  // scheme is kept as is.
  return "Basic " + value;
}

bool accepts_html(std::string_view accept_header) {
  const std::string accept = ascii_lower(accept_header);
  return accept.empty() || accept.find("text/html") != std::string::npos || accept.find("*/*") != std::string::npos;
}

}  // namespace ombrix::web
