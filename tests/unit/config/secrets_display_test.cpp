#include "config/links.hpp"
#include "config/secrets_display.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace ombrix;

namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SecretsDisplay, MaskSecretAndHint) {
  struct Case {
    std::string value;
    std::string mask;
  };
  const std::vector<Case> cases = {
      {"0123456789", "**********"},
      {"0123456789A", "012345********789A"},
      {"  0123456789  ", "**********"},
      {"\t0123456789A\n", "012345********789A"},
      {"ключ-секрет-123", "ключ-с********-123"},  // counted in characters, not bytes
      {"ab", "**"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mask_secret(c.value), c.mask) << c.value;
    EXPECT_EQ(build_hint(c.value), c.mask) << c.value;
  }
  EXPECT_EQ(mask_secret("0123456789A").size(), 18u);
  EXPECT_EQ(mask_secret("abcdefgh", 2, 2), "ab********gh");
  EXPECT_EQ(mask_secret("abcd", 2, 2), "****");
  EXPECT_EQ(build_hint("   "), "");
  EXPECT_EQ(build_hint(" \u00a0 "), "") << "Unicode blanks count as blank";
}

TEST(SecretsDisplay, HeaderValueMask) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "***"},
      {std::string(19, 'x'), "***"},
      {"abcdefghijklmnopqrst", "abcdefghij...opqrst"},
      {"  untrimmed value  x", "  untrimme...lue  x"},
      {repeat("é", 20), repeat("é", 10) + "..." + repeat("é", 6)},
  };
  for (const auto& [value, masked] : cases) EXPECT_EQ(mask_header_value(value), masked) << value;
}

TEST(SecretsDisplay, MaskHeadersJson) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "{}"},
      {"{}", "{}"},
      {"[1,2]", ""},
      {"\"text\"", ""},
      {"{bad json", ""},
      {"null", ""},
      {R"({"authorization":"bearer sk-abcdefghijklmnopqrstuvwxyz"})",
       R"({"authorization":"Bearer sk-abcdefg...uvwxyz"})"},
      {R"({"Authorization":"  Bearer    spaced-token-abcdefghijkl  "})",
       R"({"Authorization":"Bearer spaced-tok...ghijkl"})"},
      {R"({"Authorization":"Bearer short"})", R"({"Authorization":"Bearer ***"})"},
      {R"({"Authorization":"Bearer"})", R"({"Authorization":"***"})"},
      {R"({"X-Api-Key":"kept-as-is-1234567890","AUTHORIZATION":" Token abcdefghijklmnopqrstuvwxyz ","n":5,"Authorization":7})",
       R"({"X-Api-Key":"kept-as-is-1234567890","AUTHORIZATION":"Token abcd...uvwxyz","n":5,"Authorization":7})"},
      {R"({"z":{"nested":true},"Name":"Ωmega"})", R"({"z":{"nested":true},"Name":"Ωmega"})"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(mask_headers_json(input), expected) << input;
}

TEST(SecretsDisplay, HeadersConfigured) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false}, {"{}", false}, {"[1]", false}, {"{bad", false}, {"\"x\"", false}, {R"({"A":"b"})", true},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(headers_configured(input), expected) << input;
}

TEST(Links, DownloadUrlForToken) {
  struct Case {
    std::string base;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:8000/", "http://127.0.0.1:8000/api/downloads/tok"},
      {"   ", "/api/downloads/tok"},
      {"", "/api/downloads/tok"},
      {" https://files.example/// ", "https://files.example/api/downloads/tok"},
      {"http://host:1/base/", "http://host:1/base/api/downloads/tok"},
  };
  for (const auto& c : cases) EXPECT_EQ(download_url_for_token(c.base, "tok"), c.url) << c.base;
}

}  // namespace
