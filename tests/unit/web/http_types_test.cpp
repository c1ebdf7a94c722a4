/*
 * Checks the HTTP helper types: percent decoding and encoding, query string parsing, and splitting
 * a request target into path and query. It also covers the ordered header list with
 * case-insensitive names, and HttpError with its JSON error response.
 */
#include "web/server/http_types.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ombrix::web;

namespace {

// A percent sign followed by two hex digits in either case becomes one byte, NUL included. Any
// other percent sequence is kept literally, so "%%41" keeps the first sign and decodes the rest to
// "A". Plus becomes a space only when asked, and "%2B" stays a plus because only a literal plus is
// converted.
TEST(PercentCoding, DecodesValidEscapesAndKeepsInvalidOnes) {
  struct Case {
    std::string in;
    bool plus_as_space;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"a%20b", false, "a b"},
      {"%2e%2E", false, ".."},
      {"%41%4a%4A", false, "AJJ"},
      {"a+b", false, "a+b"},
      {"a+b", true, "a b"},
      {"%2B", true, "+"},  // an encoded plus stays a plus
      {"100%", false, "100%"},
      {"%4", false, "%4"},
      {"%zz%4g", false, "%zz%4g"},
      {"%%41", false, "%A"},
      {"%C3%A9", false, "\xC3\xA9"},
      {"%00x", false, std::string("\0x", 2)},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.in, c.plus_as_space), c.out) << c.in;
  }
}

// Letters, digits and -._~ are never encoded. The default safe set keeps '/', while '?', '=', '&'
// and space are escaped with upper-case hex. The second argument replaces the safe set, so ""
// escapes '/' and ":@" keeps those two. The round trip over all 256 byte values checks that
// decoding undoes encoding.
TEST(PercentCoding, EncodesAllButUnreservedAndSafe) {
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percent_encode("a b/c?d=e&f"), "a%20b/c%3Fd%3De%26f");
  EXPECT_EQ(percent_encode("a/b", ""), "a%2Fb");
  EXPECT_EQ(percent_encode("a:b@c", ":@"), "a:b@c");
  EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(percent_encode(std::string("\0", 1)), "%00");
  // Encoding then decoding gives back every byte.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(percent_decode(percent_encode(all, "")), all);
}

// Pairs are split on '&', empty segments are skipped, and keys and values are decoded with plus as
// space. Repeated keys are all kept in order, a key without '=' gets an empty value, and an empty
// key is allowed, which gives seven entries here.
TEST(QueryString, ParsesPairsRepeatsAndEncodings) {
  const auto q = parse_query_string("a=1&b=x+y&a=2&&flag&empty=&k%20ey=v%3D1&=novalue");
  EXPECT_EQ(q.count("a"), 2u);
  const auto [first, last] = q.equal_range("a");
  std::vector<std::string> a_values;
  for (auto it = first; it != last; ++it) a_values.push_back(it->second);
  EXPECT_EQ(a_values, (std::vector<std::string>{"1", "2"}));  // order of appearance kept
  EXPECT_EQ(q.find("b")->second, "x y");
  ASSERT_EQ(q.count("flag"), 1u);
  EXPECT_EQ(q.find("flag")->second, "");
  EXPECT_EQ(q.find("empty")->second, "");
  EXPECT_EQ(q.find("k ey")->second, "v=1");
  EXPECT_EQ(q.find("")->second, "novalue");
  EXPECT_EQ(q.size(), 7u);
  EXPECT_TRUE(parse_query_string("").empty());
}

// Everything before '?' is raw_path, stored undecoded. path is the decoded form, which keeps dot
// segments and leaves '+' alone. Query parameters use plus as space, and query is rebuilt from the
// target, so a stale entry vanishes when the target has none.
TEST(SplitTarget, SeparatesDecodedPathRawPathAndQuery) {
  Request request;
  request.target = "/static/a%20b/%2e%2e/x?auth=dXNlcjpwYXNz&q=a+b";
  split_target(request);
  EXPECT_EQ(request.raw_path, "/static/a%20b/%2e%2e/x");
  EXPECT_EQ(request.path, "/static/a b/../x");
  EXPECT_EQ(request.query_param("auth"), "dXNlcjpwYXNz");
  EXPECT_EQ(request.query_param("q"), "a b");
  EXPECT_EQ(request.query_param("missing"), std::nullopt);

  Request plain;
  plain.target = "/api/status";
  plain.query.emplace("stale", "1");
  split_target(plain);
  EXPECT_EQ(plain.path, "/api/status");
  EXPECT_TRUE(plain.query.empty());

  Request plus_in_path;
  plus_in_path.target = "/a+b?";
  split_target(plus_in_path);
  EXPECT_EQ(plus_in_path.path, "/a+b");  // '+' is only a space in the query
  EXPECT_TRUE(plus_in_path.query.empty());
}

// Lookup ignores name case, and get returns the first value or an empty string. set drops every
// entry of that name and appends one, in the spelling given, after the remaining headers. remove
// also ignores case.
TEST(Headers, CaseInsensitiveLookupKeepsOrderAndSetReplacesAll) {
  Headers headers;
  headers.add("Set-Cookie", "a=1");
  headers.add("Content-Type", "text/plain");
  headers.add("set-cookie", "b=2");
  EXPECT_EQ(headers.get("SET-COOKIE"), "a=1");  // first value
  EXPECT_TRUE(headers.has("content-type"));
  EXPECT_FALSE(headers.has("Origin"));
  EXPECT_EQ(headers.get("Origin"), "");

  headers.set("SET-cookie", "c=3");
  ASSERT_EQ(headers.entries().size(), 2u);
  EXPECT_EQ(headers.entries()[0].first, "Content-Type");
  EXPECT_EQ(headers.entries()[1], (std::pair<std::string, std::string>{"SET-cookie", "c=3"}));

  headers.remove("CONTENT-TYPE");
  ASSERT_EQ(headers.entries().size(), 1u);
  EXPECT_EQ(headers.get("set-cookie"), "c=3");
}

// HttpError carries a status and returns its message from what(). error_response puts the given
// detail under a "detail" key with a JSON content type.
TEST(HttpError, ErrorResponseWrapsDetail) {
  const HttpError text_error(404, "Not Found");
  EXPECT_EQ(text_error.status, 404);
  EXPECT_STREQ(text_error.what(), "Not Found");

  const Response response = error_response(422, ombrix::Json::array({"bad"}));
  EXPECT_EQ(response.status, 422);
  EXPECT_EQ(response.headers.get("content-type"), "application/json");
  const ombrix::Json expected = {{"detail", ombrix::Json::array({"bad"})}};
  EXPECT_EQ(ombrix::Json::parse(response.body), expected);
}

}  // namespace
