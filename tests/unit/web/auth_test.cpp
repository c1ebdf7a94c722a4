/*
 * Checks the web layer's Basic authentication helpers. They decide whether a configured user and
 * password are in force and whether an Authorization value matches them. They also pick the viewer
 * id a request is attributed to, read a socket request's credential from a header or the auth
 * query parameter, and tell whether an Accept value asks for HTML. Headers are built with
 * base64_encode, so each case shows the plain user:password text it carries.
 */
#include "web/app/auth.hpp"

#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ombrix::web;
using ombrix::base64_encode;

namespace {

// Builds a header value with the exact scheme spelling and a single space.
std::string basic(std::string_view user_colon_pass) { return "Basic " + base64_encode(user_colon_pass); }

// Credentials count as enabled only when both parts are non-empty. When not enabled, every header
// passes, even no header or another scheme.
TEST(BasicAuth, DisabledUnlessBothUserAndPasswordAreSet) {
  for (const BasicCredentials& configured : {BasicCredentials{"", ""}, BasicCredentials{"admin", ""},
                                            BasicCredentials{"", "secret"}}) {
    EXPECT_FALSE(configured.enabled());
    EXPECT_TRUE(basic_auth_ok(configured, ""));
    EXPECT_TRUE(basic_auth_ok(configured, "Bearer whatever"));
  }
}

// The scheme word matches in any case with any amount of surrounding whitespace. The rest must be
// valid base64 that decodes to UTF-8 and is split at its first colon. User and password must then
// each match exactly: a case change, an extra or missing character, or a trailing space fails.
TEST(BasicAuth, AcceptsOnlyTheConfiguredCredential) {
  const BasicCredentials configured{"admin", "s3:cr:et"};
  ASSERT_TRUE(configured.enabled());
  struct Case {
    std::string header;
    bool ok;
  };
  const std::vector<Case> cases = {
      {basic("admin:s3:cr:et"), true},  // only the first ':' separates user and password
      {"basic " + base64_encode("admin:s3:cr:et"), true},
      {"BASIC   " + base64_encode("admin:s3:cr:et") + "  ", true},
      {"  " + basic("admin:s3:cr:et"), true},
      {"", false},
      {"Basic", false},
      {"Basic ", false},
      {"Bearer " + base64_encode("admin:s3:cr:et"), false},
      {"Basicx " + base64_encode("admin:s3:cr:et"), false},
      {base64_encode("admin:s3:cr:et"), false},
      {"Basic !!not-base64!!", false},
      {"Basic " + base64_encode("admin:s3:cr:et").substr(1), false},
      {basic("\xff\xfe:\xff"), false},  // not UTF-8
      {basic("admins3cret"), false},    // no ':'
      {basic("admin"), false},
      {basic("admin:s3"), false},       // split at a later ':' must not happen
      {basic("admin:s3:cr:e"), false},
      {basic("admin:s3:cr:et "), false},
      {basic("Admin:s3:cr:et"), false},
      {basic("admin:"), false},
      {basic(":s3:cr:et"), false},
      {basic("admin:s3:cr:etX"), false},
      {basic("admin:s3:cr:et:"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(basic_auth_ok(configured, c.header), c.ok) << "[" << c.header << "]";
  }
}

// A readable Basic header with a colon and a non-empty user gives "basic:" followed by that user,
// kept as decoded, including non-ASCII letters. Anything else, or no header, gives "local". The
// password is not compared, so this id names the claimed user, not one that passed the check.
TEST(ViewerId, BasicUserOrLocal) {
  struct Case {
    std::string authorization;  // empty: no header
    std::string viewer;
  };
  const std::vector<Case> cases = {
      {"", "local"},
      {basic("alice:pw"), "basic:alice"},
      {basic("alice:wrong-password"), "basic:alice"},  // the password is not checked here
      {"  bAsIc " + base64_encode("bob:a:b") + " ", "basic:bob"},
      {basic("ünï:x"), "basic:ünï"},
      {basic(":pw"), "local"},
      {basic("alice"), "local"},
      {"Bearer " + base64_encode("alice:pw"), "local"},
      {"Basic %%%", "local"},
  };
  for (const auto& c : cases) {
    Request request;
    // The header is added only when the case has one, so the empty case is a request with no
    // Authorization at all.
    if (!c.authorization.empty()) request.headers.add("Authorization", c.authorization);
    EXPECT_EQ(viewer_id_from_request(request), c.viewer) << "[" << c.authorization << "]";
  }
}

// A header wins over the query and is trimmed; a blank header falls back to the query. A value
// that already starts with the Basic scheme, in any case, is returned as it is. Anything else gets
// "Basic " prefixed, which is why "Bearer tok" becomes "Basic Bearer tok". With no header and a
// blank query the result is an empty string.
TEST(WsAuthHeader, HeaderOrQueryAsAHeaderValue) {
  struct Case {
    std::string header;  // empty: no header
    std::string query;   // empty: no `auth` parameter
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"", "dXNlcjpwYXNz", "Basic dXNlcjpwYXNz"},
      {"", "  dXNlcjpwYXNz  ", "Basic dXNlcjpwYXNz"},
      {"", "Basic dXNlcjpwYXNz", "Basic dXNlcjpwYXNz"},
      {"", "bASIC dXNlcjpwYXNz", "bASIC dXNlcjpwYXNz"},
      {"", "   ", ""},
      {"Basic aGVhZGVyOng=", "", "Basic aGVhZGVyOng="},
      {"  Basic aGVhZGVyOng=  ", "", "Basic aGVhZGVyOng="},
      {"Basic aGVhZGVyOng=", "cXVlcnk6eA==", "Basic aGVhZGVyOng="},  // the header wins
      {"aGVhZGVyOng=", "", "Basic aGVhZGVyOng="},
      {"Bearer tok", "", "Basic Bearer tok"},
      {"   ", "cXVlcnk6eA==", "Basic cXVlcnk6eA=="},  // a blank header falls back to the query
  };
  for (const auto& c : cases) {
    Request request;
    // A lower-case header name still counts, since header lookup ignores case.
    if (!c.header.empty()) request.headers.add("authorization", c.header);
    if (!c.query.empty()) request.query.emplace("auth", c.query);
    EXPECT_EQ(ws_auth_header(request), c.expected) << "[" << c.header << "] [" << c.query << "]";
  }
}

TEST(WsAuthHeader, QueryCredentialPassesBasicAuth) {
  // Browsers cannot set headers on sockets and send the credential as ?auth=.
  const BasicCredentials configured{"admin", "pw"};
  Request request;
  request.query.emplace("auth", base64_encode("admin:pw"));
  EXPECT_TRUE(basic_auth_ok(configured, ws_auth_header(request)));
  // Clearing leaves a single auth value, so the second check reads only the wrong password.
  request.query.clear();
  request.query.emplace("auth", base64_encode("admin:nope"));
  EXPECT_FALSE(basic_auth_ok(configured, ws_auth_header(request)));
  // An empty request yields an empty header value, which enabled credentials reject.
  EXPECT_FALSE(basic_auth_ok(configured, ws_auth_header(Request{})));
}

TEST(AcceptsHtml, EmptyHtmlOrWildcard) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", true},
      {"TEXT/HTML", true},
      {"application/json, */*", true},
      {"application/json", false},
      {"text/plain", false},
      {"text/*", false},
      {"image/*", false},
  };
  for (const auto& [accept, expected] : cases) {
    EXPECT_EQ(accepts_html(accept), expected) << accept;
  }
}

}  // namespace
