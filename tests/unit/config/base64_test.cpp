#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace ombrix;

namespace {

TEST(Base64, KnownEncodings) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(base64_decode(encoded), plain);
    EXPECT_EQ(base64_url_decode(encoded), plain);
  }
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(base64_url_encode("\xfb\xff"), "-_8=");
  EXPECT_EQ(base64_url_decode("-_8="), "\xfb\xff");
}

TEST(Base64, RoundTripsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t cut = 0; cut < 4; ++cut) {
    const std::string bytes = all.substr(cut);
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    EXPECT_EQ(base64_url_decode(base64_url_encode(bytes)), bytes);
  }
}

TEST(Base64, RejectsMalformedInput) {
  for (const std::string bad : {"Zg", "Zg=", "Z===", "====", "Zm9v!", "=Zm9", "Zm=v", "Zm9v\n", " Zm9v", "-_8="}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
  for (const std::string bad : {"+/8=", "Zg", "Zm9v Zm9v"}) {
    EXPECT_FALSE(base64_url_decode(bad).has_value()) << bad;
  }
}

}  // namespace
