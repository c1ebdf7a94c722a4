#include "web/server/multipart.hpp"

#include "web/server/http_types.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ombrix::web;

namespace {

const std::string kType = "multipart/form-data; boundary=XyZ";

TEST(Multipart, ParsesFieldsAndFilesKeepingBinaryData) {
  // Binary data with CRLFs, a NUL, a lone dash run and a trailing CRLF that
  // belongs to the data, not to the delimiter.
  std::string file_data = "line1\r\n--Xy";
  file_data += '\0';
  file_data += "\xff\r\n";
  const std::string body =
      "preamble is ignored\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"title\"\r\n"
      "\r\n"
      "hello world\r\n"
      "--XyZ\r\n"
      "content-disposition: form-data; name=\"upload\"; filename=\"a;b \\\"c\\\".wav\"\r\n"
      "Content-Type: audio/wav\r\n"
      "\r\n" +
      file_data +
      "\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=empty\r\n"
      "\r\n"
      "\r\n"
      "--XyZ--\r\n"
      "epilogue";
  const auto parts = parse_multipart(kType, body);
  ASSERT_EQ(parts.size(), 3u);

  EXPECT_EQ(parts[0].name, "title");
  EXPECT_FALSE(parts[0].filename.has_value());
  EXPECT_EQ(parts[0].data, "hello world");

  EXPECT_EQ(parts[1].name, "upload");
  EXPECT_EQ(parts[1].filename, "a;b \"c\".wav");
  EXPECT_EQ(parts[1].content_type, "audio/wav");
  EXPECT_EQ(parts[1].data, file_data);

  EXPECT_EQ(parts[2].name, "empty");
  EXPECT_EQ(parts[2].data, "");
}

TEST(Multipart, QuotedParameterValuesHideSeparators) {
  // Parameters may come in any order; a quoted value can contain `;`, `=` and
  // text that looks like another parameter.
  const std::vector<std::string> dispositions = {
      "form-data; filename=\"x; name=fake.txt\"; name=\"real\"",
      "form-data; name=\"real\"; filename=\"x; name=fake.txt\"",
  };
  for (const auto& disposition : dispositions) {
    const auto parts =
        parse_multipart(kType, "--XyZ\r\nContent-Disposition: " + disposition + "\r\n\r\nd\r\n--XyZ--");
    ASSERT_EQ(parts.size(), 1u) << disposition;
    EXPECT_EQ(parts[0].name, "real") << disposition;
    EXPECT_EQ(parts[0].filename, "x; name=fake.txt") << disposition;
  }
  const auto field = parse_multipart(
      kType, "--XyZ\r\nContent-Disposition: form-data; name=\"a;filename=b\"\r\n\r\nd\r\n--XyZ--");
  ASSERT_EQ(field.size(), 1u);
  EXPECT_EQ(field[0].name, "a;filename=b");
  EXPECT_FALSE(field[0].filename.has_value());  // a plain field, not a file
}

TEST(Multipart, QuotedBoundaryAndNoParts) {
  const auto parts = parse_multipart("Multipart/Form-Data; charset=utf-8; boundary=\"a b\"",
                                     "--a b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n--a b--");
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].name, "x");
  EXPECT_EQ(parts[0].data, "1");

  EXPECT_TRUE(parse_multipart(kType, "--XyZ--\r\n").empty());
}

TEST(Multipart, MalformedBodiesAre422) {
  struct Case {
    const char* why;
    std::string content_type;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"not multipart", "application/json", "--XyZ--"},
      {"no boundary", "multipart/form-data", "--XyZ--"},
      {"empty boundary", "multipart/form-data; boundary=", "----"},
      {"boundary absent from body", kType, "just text"},
      {"empty body", kType, ""},
      {"junk after delimiter", kType, "--XyZjunk\r\n\r\n\r\n--XyZ--"},
      {"headers never end", kType, "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n"},
      {"part never closed", kType, "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\ndata without end"},
  };
  for (const auto& c : cases) {
    try {
      parse_multipart(c.content_type, c.body);
      ADD_FAILURE() << c.why << ": no error";
    } catch (const HttpError& error) {
      EXPECT_EQ(error.status, 422) << c.why;
      EXPECT_TRUE(error.detail.is_array() && !error.detail.empty()) << c.why;
    }
  }
}

TEST(Multipart, BodyOverTheLimitIs413EvenWhenWellFormed) {
  const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n0123456789\r\n--XyZ--";
  EXPECT_EQ(parse_multipart(kType, body, body.size()).size(), 1u);  // exactly at the limit is fine
  try {
    parse_multipart(kType, body, body.size() - 1);
    ADD_FAILURE() << "no error";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.status, 413);
  }
}

}  // namespace
