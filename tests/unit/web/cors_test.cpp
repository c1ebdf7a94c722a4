/*
 * Checks cross-origin handling in the web layer: parsing the origin list setting, deciding whether
 * an origin is allowed, answering preflight requests, and adding allow headers to ordinary
 * responses. An empty origin list selects a built-in rule for local origins. A non-empty list
 * replaces that rule with exact matches. cors_preflight and cors_decorate both take the list and
 * the request, and their cases allow and refuse origins along the same lines.
 */
#include "web/app/cors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ombrix::web;

namespace {

using Origins = std::vector<std::string>;

// Entries are split on commas, trimmed, and dropped when empty. Blank or comma-only text gives an
// empty list, which selects the default rule below.
TEST(CorsOrigins, ParsesCommaSeparatedSetting) {
  EXPECT_EQ(parse_cors_origins(""), Origins{});
  EXPECT_EQ(parse_cors_origins("   "), Origins{});
  EXPECT_EQ(parse_cors_origins(" ,, "), Origins{});
  EXPECT_EQ(parse_cors_origins(" https://a.example ,,http://b.example:8080, "),
            (Origins{"https://a.example", "http://b.example:8080"}));
}

TEST(CorsOrigins, DefaultRuleAllowsOnlyLocalOrigins) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://localhost:5173", true},
      {"http://127.0.0.1:3001", true},
      {"http://localhost:1", true},
      {"http://localhost:65535", true},
      {"http://localhost:123456789", true},  // any digits
      {"http://localhost", true},
      {"https://localhost", true},
      {"https://localhost:8443", true},
      {"http://127.0.0.1", true},
      {"https://127.0.0.1:9", true},
      {"", false},
      {"http://localhost.evil.com", false},
      {"http://localhost.evil.com:5173", false},
      {"http://localhostx:1", false},
      {"http://localhost:", false},
      {"http://localhost:80x", false},
      {"http://localhost:5173/", false},
      {"http://localhost:5173\n", false},
      {"http://evil.com/http://localhost:1", false},
      {"http://127.0.0.1.evil.com", false},
      {"http://127.0.0.2", false},
      {"http://127x0x0x1", false},  // the dots are literal
      {"ftp://localhost", false},
      {"ws://localhost:1", false},
      {"localhost:5173", false},
      {"http://[::1]:5173", false},
      {"null", false},
  };
  for (const auto& [origin, allowed] : cases) {
    EXPECT_EQ(cors_origin_allowed({}, origin), allowed) << "[" << origin << "]";
  }
}

// A listed origin must match character for character, so a case change, a trailing slash or a
// longer host fails. Local origins that are not on the list lose their default allowance.
TEST(CorsOrigins, ExplicitListReplacesTheDefaults) {
  const Origins listed = parse_cors_origins("https://studio.example, http://localhost:3000");
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://studio.example", true},
      {"http://localhost:3000", true},
      {"http://localhost:5173", false},
      {"http://127.0.0.1:3001", false},
      {"http://localhost:1", false},
      {"https://studio.example/", false},
      {"https://STUDIO.example", false},
      {"https://studio.example.evil.com", false},
      {"", false},
  };
  for (const auto& [origin, allowed] : cases) {
    EXPECT_EQ(cors_origin_allowed(listed, origin), allowed) << "[" << origin << "]";
  }
  // A wildcard entry is not a way to allow every site with credentials.
  EXPECT_FALSE(cors_origin_allowed(parse_cors_origins("*"), "https://evil.example"));
}

// Builds an OPTIONS request with the two headers that make it a preflight, plus requested headers
// when given, so a test can change one part at a time.
Request preflight_request(std::string origin, std::string requested_headers = {}) {
  Request request;
  request.method = "OPTIONS";
  request.headers.add("Origin", std::move(origin));
  request.headers.add("Access-Control-Request-Method", "POST");
  if (!requested_headers.empty()) request.headers.add("Access-Control-Request-Headers", std::move(requested_headers));
  return request;
}

// An allowed origin is echoed back rather than a wildcard, and credentials are allowed. All six
// methods are listed and the requested headers are echoed. Vary is set to Origin, so caches keep a
// separate answer per origin.
TEST(CorsPreflight, AllowedOriginGetsCredentialedAnswer) {
  const auto answer = cors_preflight({}, preflight_request("http://localhost:4321", "content-type, x-custom"));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->headers.get("Access-Control-Allow-Origin"), "http://localhost:4321");
  EXPECT_EQ(answer->headers.get("Access-Control-Allow-Credentials"), "true");
  const std::string methods = answer->headers.get("Access-Control-Allow-Methods");
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    EXPECT_NE(methods.find(method), std::string::npos) << method;
  }
  EXPECT_EQ(answer->headers.get("Access-Control-Allow-Headers"), "content-type, x-custom");
  EXPECT_EQ(answer->headers.get("Vary"), "Origin");
}

// A refused origin still gets an answer with status 400, but with neither allow-origin nor
// allow-credentials, so the browser blocks the call. Two origins fail the default rule and a local
// origin fails an explicit list.
TEST(CorsPreflight, RefusedOriginIs400WithoutAllowHeaders) {
  const Origins listed{"https://studio.example"};
  for (const auto& [origins, origin] : std::vector<std::pair<Origins, std::string>>{
           {{}, "http://localhost.evil.com"}, {{}, "https://evil.com"}, {listed, "http://localhost:5173"}}) {
    const auto answer = cors_preflight(origins, preflight_request(origin));
    ASSERT_TRUE(answer.has_value()) << origin;
    EXPECT_EQ(answer->status, 400) << origin;
    EXPECT_FALSE(answer->headers.has("Access-Control-Allow-Origin")) << origin;
    EXPECT_FALSE(answer->headers.has("Access-Control-Allow-Credentials")) << origin;
  }
}

// Only an OPTIONS request carrying both Origin and Access-Control-Request-Method is a preflight. A
// GET, or an OPTIONS missing either header, gives no answer.
TEST(CorsPreflight, OnlyOptionsWithOriginAndRequestMethodIsAPreflight) {
  Request get = preflight_request("http://localhost:1");
  get.method = "GET";
  Request no_origin;
  no_origin.method = "OPTIONS";
  no_origin.headers.add("Access-Control-Request-Method", "POST");
  Request no_method;
  no_method.method = "OPTIONS";
  no_method.headers.add("Origin", "http://localhost:1");
  for (const Request* request : {&get, &no_origin, &no_method}) {
    EXPECT_FALSE(cors_preflight({}, *request).has_value());
  }
}

// Headers are added only for an allowed Origin, and a request without one gets none. The status
// stays 401 in every case.
TEST(CorsDecorate, AddsHeadersOnlyForAllowedOrigins) {
  struct Case {
    Origins listed;
    std::string origin;  // empty: no Origin header
    bool decorated;
  };
  const std::vector<Case> cases = {
      {{}, "http://127.0.0.1:8000", true},
      {{}, "http://localhostx:1", false},
      {{}, "", false},
      {{"https://studio.example"}, "https://studio.example", true},
      {{"https://studio.example"}, "http://localhost:5173", false},
  };
  for (const auto& c : cases) {
    Request request;
    request.method = "GET";
    if (!c.origin.empty()) request.headers.add("Origin", c.origin);
    Response response = text_response("", "text/plain", 401);  // error answers are decorated too
    cors_decorate(c.listed, request, response);
    EXPECT_EQ(response.headers.get("Access-Control-Allow-Origin"), c.decorated ? c.origin : "") << c.origin;
    EXPECT_EQ(response.headers.get("Access-Control-Allow-Credentials"), c.decorated ? "true" : "") << c.origin;
    EXPECT_EQ(response.status, 401);
  }

  // A handler that set its own allow-origin keeps it.
  Request request;
  request.headers.add("Origin", "http://localhost:1");
  Response response;
  response.headers.set("Access-Control-Allow-Origin", "*");
  // The default rule allows this origin, yet the handler's wildcard is left in place.
  cors_decorate({}, request, response);
  EXPECT_EQ(response.headers.get("Access-Control-Allow-Origin"), "*");
}

}  // namespace
