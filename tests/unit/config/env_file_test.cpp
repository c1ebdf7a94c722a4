#include "config/env_file.hpp"

#include "support/temp_dir.hpp"
#include "support/scoped_state.hpp"

#include <gtest/gtest.h>

using namespace ombrix;
using ombrix::test::ScopedCwd;
using ombrix::test::TempDir;
using ombrix::test::write_file;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entries_of(const DotenvParse& parse) {
  Entries out;
  for (const auto& e : parse.entries) out.emplace_back(e.name, e.value);
  return out;
}

TEST(Dotenv, ParsesUsualSyntax) {
  struct Case {
    std::string text;
    Entries entries;
    bool complete;
  };
  const std::vector<Case> cases = {
      {"A=1\nB = two words # comment\n", {{"A", "1"}, {"B", "two words"}}, true},
      {"# only a comment\n\n  G=3\r\nH=a#b\n", {{"G", "3"}, {"H", "a#b"}}, true},
      {"export C='single # kept' # comment\n", {{"C", "single # kept"}}, true},
      {"D=\"tab\\tnewline\\n quote\\\" backslash\\\\ other\\x\"", {{"D", "tab\tnewline\n quote\" backslash\\ other\\x"}}, true},
      {"E='it\\'s \\n raw'", {{"E", "it's \\n raw"}}, true},
      {"F=\"multi\nline\"\nG=after", {{"F", "multi\nline"}, {"G", "after"}}, true},
      {"NOVALUE\nI=\nJ=  \n", {{"I", ""}, {"J", ""}}, true},
      {"N=1\nN=2", {{"N", "1"}, {"N", "2"}}, true},
      {"export=5\n", {{"export", "5"}}, true},
      {"J=\"unterminated\nK=ok\n", {{"K", "ok"}}, false},
      {"L='x' junk after\nM=1", {{"M", "1"}}, false},
      {"two words=1\nO=2", {{"O", "2"}}, false},
  };
  for (const auto& c : cases) {
    const DotenvParse parse = parse_dotenv(c.text);
    EXPECT_EQ(entries_of(parse), c.entries) << c.text;
    EXPECT_EQ(parse.complete, c.complete) << c.text;
  }
}

class EnvFileTest : public ::testing::Test {
 protected:
  TempDir work;
  ScopedCwd cwd{work.path()};
};

TEST_F(EnvFileTest, ReadsExactlyTheNamedKey) {
  write_file(work.path() / ".env",
             "openai_api_key=lower-case-name\n"
             "OPENROUTER_API_KEY = \"  sk-or-spaced  \" \n"
             "export OTHER=x\n"
             "DUP=first\nDUP=second\n");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"OPENAI_API_KEY", ""},  // names match with case, unlike the settings loader
      {"openai_api_key", "lower-case-name"},
      {" OPENROUTER_API_KEY ", "sk-or-spaced"},
      {"OTHER", "x"},
      {"DUP", "second"},
      {"MISSING", ""},
      {"   ", ""},
  };
  for (const auto& [name, value] : cases) EXPECT_EQ(read_key_from_env_file(name), value) << name;
}

TEST_F(EnvFileTest, MissingOrUnreadableFileGivesEmpty) {
  EXPECT_EQ(read_key_from_env_file("OPENAI_API_KEY"), "");
  std::filesystem::create_directory(work.path() / ".env");
  EXPECT_EQ(read_key_from_env_file("OPENAI_API_KEY"), "");
}

TEST_F(EnvFileTest, FileTheParserCannotReadIsScannedLineByLine) {
  write_file(work.path() / ".env",
             "OPENAI_API_KEY=\"sk-unbalanced\n"
             "OPENROUTER_API_KEY= 'sk-or' junk\n"
             "BROKEN LINE\n");
  EXPECT_EQ(read_key_from_env_file("OPENAI_API_KEY"), "sk-unbalanced");
  EXPECT_EQ(read_key_from_env_file("OPENROUTER_API_KEY"), "sk-or' junk");
  EXPECT_EQ(read_key_from_env_file("openai_api_key"), "");
}

}  // namespace
