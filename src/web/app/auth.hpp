#pragma once
// Request-level identity: basic authentication, the viewer identity used for
// read markers, and the credential of a socket (header or `?auth=`).
#include "web/server/http_types.hpp"

#include <string>
#include <string_view>

namespace ombrix::web {

struct BasicCredentials {
  std::string user;
  std::string pass;
  bool enabled() const { return !user.empty() && !pass.empty(); }
};

// True when authentication is disabled, or the header carries exactly the
// configured user and password (compared in constant time).
bool basic_auth_ok(const BasicCredentials& configured, std::string_view auth_header);
// `basic:<user>` for a Basic credential with a non-empty user, else `local`.
std::string viewer_id_from_request(const Request& request);
// The socket's Authorization header or `auth` query value, as a header value.
std::string ws_auth_header(const Request& upgrade_request);
bool accepts_html(std::string_view accept_header);

}  // namespace ombrix::web
