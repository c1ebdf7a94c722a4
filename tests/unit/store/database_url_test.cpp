#include "store/database_url.hpp"
#include "support/temp_dir.hpp"
#include "support/scoped_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ombrix;
namespace fs = std::filesystem;

namespace {

// Runs with HOME and the working directory inside a temporary folder, so
// neither the real home nor the source tree is touched.
class DatabaseUrlTest : public ::testing::Test {
 protected:
  DatabaseUrlTest() : home_env_("HOME", (root_.path() / "home").string()), old_cwd_(fs::current_path()) {
    fs::create_directories(root_.path() / "home");
    fs::create_directories(root_.path() / "work");
    fs::current_path(root_.path() / "work");
  }
  ~DatabaseUrlTest() override { fs::current_path(old_cwd_); }

  test::TempDir root_;
  test::ScopedEnv home_env_;
  fs::path old_cwd_;
};

}  // namespace

TEST_F(DatabaseUrlTest, NormalisesAndCreatesParentDirectories) {
  const std::string root = root_.str();
  struct Case {
    std::string input;
    std::string expected;
    std::string created_dir;  // must exist afterwards; empty when none is expected
  };
  const std::vector<Case> cases = {
      {"  sqlite:///app.db \n", "sqlite:///app.db", ""},
      {"sqlite:///data/sub/app.db", "sqlite:///data/sub/app.db", root + "/work/data/sub"},
      {"sqlite:////" + root.substr(1) + "/abs/x/app.db", "sqlite:///" + root + "/abs/x/app.db", root + "/abs/x"},
      {"\tsqlite:///~/deep/er/app.db", "sqlite:///" + root + "/home/deep/er/app.db", root + "/home/deep/er"},
      {"sqlite:///~", "sqlite:///" + root + "/home", ""},
      // Only a leading tilde is the home directory.
      {"sqlite:///a~/b.db", "sqlite:///a~/b.db", root + "/work/a~"},
      // Anything that is not a sqlite:/// URL is only trimmed.
      {" postgresql://user:pw@host/db ", "postgresql://user:pw@host/db", ""},
      {"sqlite://rel.db", "sqlite://rel.db", ""},
      {"~/x.db", "~/x.db", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_database_url(c.input), c.expected) << c.input;
    if (!c.created_dir.empty()) {
      EXPECT_TRUE(fs::is_directory(c.created_dir)) << c.input;
    }
  }
  // Nothing was created for the URLs that are not sqlite:/// paths.
  EXPECT_FALSE(fs::exists(root_.path() / "work" / "postgresql:"));
  EXPECT_FALSE(fs::exists(root_.path() / "work" / "~"));
}

TEST_F(DatabaseUrlTest, ExpandsHomeLikeTheShell) {
  const std::string home = root_.str() + "/home";
  EXPECT_EQ(expand_user_path("~"), home);
  EXPECT_EQ(expand_user_path("~/a/b"), home + "/a/b");
  EXPECT_EQ(expand_user_path("/x/~/y"), "/x/~/y");
  EXPECT_EQ(expand_user_path("~no-such-user-ombrix/x"), "~no-such-user-ombrix/x");
  {
    test::ScopedEnv slash_home("HOME", "/");
    EXPECT_EQ(expand_user_path("~/x"), "/x");
  }
  {
    test::ScopedEnv trailing("HOME", home + "/");
    EXPECT_EQ(expand_user_path("~/x"), home + "/x");
  }
}

TEST_F(DatabaseUrlTest, ParentThatIsAFileFails) {
  test::write_file(root_.path() / "work" / "blocker", "x");
  EXPECT_THROW(normalize_database_url("sqlite:///blocker/app.db"), std::runtime_error);
}
