#include "config/settings.hpp"

#include "common/text.hpp"
#include "config/crypto_box.hpp"
#include "support/temp_dir.hpp"
#include "support/scoped_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

extern char** environ;

using namespace ombrix;
using ombrix::test::read_file;
using ombrix::test::ScopedCwd;
using ombrix::test::ScopedEnv;
using ombrix::test::TempDir;
using ombrix::test::write_file;

namespace {

const std::vector<std::string> kSettingNames = {"DATA_DIR",
                                                "DB_URL",
                                                "SECRET_KEY",
                                                "CORVANTA_DOWNLOAD_BASE_URL",
                                                "CORVANTA_BASIC_AUTH_USER",
                                                "CORVANTA_BASIC_AUTH_PASS",
                                                "CORVANTA_OPENAI_API_KEY",
                                                "CORVANTA_SECRET_KEY",
                                                "CORVANTA_DATA_DIR"};

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Each test gets its own home and working directory and an environment with
// none of the settings in it, in any letter case.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> present;
    for (char** entry = environ; *entry; ++entry) {
      const std::string item(*entry);
      const std::string name = item.substr(0, item.find('='));
      for (const auto& setting : kSettingNames) {
        if (iequals(name, setting)) present.push_back(name);
      }
    }
    for (const auto& name : present) env.unset(name);
    env.set("HOME", home.str());
    cwd = std::make_unique<ScopedCwd>(work.path());
  }
  void TearDown() override { cwd.reset(); }

  TempDir home;
  TempDir work;
  ScopedEnv env;
  std::unique_ptr<ScopedCwd> cwd;
};

TEST_F(SettingsTest, DefaultsCreatePrivateDataDirAndStableKey) {
  const Settings first = load_settings();
  const auto data_dir = home.path() / ".ombrixstudio";
  EXPECT_EQ(first.data_dir, data_dir);
  EXPECT_EQ(first.db_url, "sqlite:///" + home.str() + "/.ombrixstudio/corvanta.db");
  EXPECT_EQ(first.db_url.rfind("sqlite:////", 0), 0u) << "absolute data dir gives four slashes";
  EXPECT_EQ(first.download_base_url, "127.0.0.1:8000");
  EXPECT_FALSE(first.basic_auth_user.has_value());
  EXPECT_FALSE(first.basic_auth_pass.has_value());
  EXPECT_FALSE(first.openai_api_key.has_value());

  ASSERT_TRUE(first.secret_key.has_value());
  EXPECT_EQ(first.secret_key->size(), 44u);
  EXPECT_EQ(read_file(data_dir / "secret.key"), *first.secret_key) << "no line end in the key file";
  EXPECT_EQ(mode_of(data_dir / "secret.key"), 0600u);
  EXPECT_EQ(mode_of(data_dir), 0700u);
  EXPECT_NO_THROW(get_crypto_box(first.secret_key));

  const Settings second = load_settings();
  EXPECT_EQ(second.secret_key, first.secret_key);
}

TEST_F(SettingsTest, DataDirNormalisation) {
  struct Case {
    std::string data_dir;
    std::filesystem::path expected;
    std::string db_url;
  };
  const std::vector<Case> cases = {
      {"~/nested/data", home.path() / "nested/data", "sqlite:///" + home.str() + "/nested/data/corvanta.db"},
      {"   ", home.path() / ".ombrixstudio", "sqlite:///" + home.str() + "/.ombrixstudio/corvanta.db"},
      {"", home.path() / ".ombrixstudio", "sqlite:///" + home.str() + "/.ombrixstudio/corvanta.db"},
      {"  relative/dir  ", "relative/dir", "sqlite:///relative/dir/corvanta.db"},
  };
  for (const auto& c : cases) {
    env.set("DATA_DIR", c.data_dir);
    const Settings s = load_settings();
    EXPECT_EQ(s.data_dir, c.expected) << "DATA_DIR=" << c.data_dir;
    EXPECT_EQ(s.db_url, c.db_url) << "DATA_DIR=" << c.data_dir;
    EXPECT_TRUE(std::filesystem::is_regular_file(c.expected / "secret.key")) << "DATA_DIR=" << c.data_dir;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(work.path() / "relative/dir/secret.key"));
}

TEST_F(SettingsTest, ExplicitDbUrlIsTrimmedAndIndependentOfDataDir) {
  env.set("DATA_DIR", "~/elsewhere");
  env.set("DB_URL", "  sqlite:////srv/db.sqlite \t");
  EXPECT_EQ(load_settings().db_url, "sqlite:////srv/db.sqlite");
}

TEST_F(SettingsTest, EnvironmentBeatsDotenvAndNamesMatchInAnyCase) {
  write_file(work.path() / ".env",
             "# settings for the test\n"
             "db_url=sqlite:///from-dotenv\n"
             "Data_Dir=\"~/from dotenv\"\n"
             "export corvanta_download_base_url='https://files.example:9000/'\n"
             "CORVANTA_BASIC_AUTH_USER=  admin  \n"
             "download_base_url=ignored-without-prefix\n"
             "UNRELATED=1\n");
  env.set("Db_Url", "sqlite:///from-env");
  env.set("corvanta_openai_api_key", "sk-env");
  const Settings s = load_settings();
  EXPECT_EQ(s.db_url, "sqlite:///from-env");
  EXPECT_EQ(s.data_dir, home.path() / "from dotenv");
  EXPECT_EQ(s.download_base_url, "https://files.example:9000/");
  EXPECT_EQ(s.basic_auth_user, std::optional<std::string>("admin")) << "bare dotenv values lose outer blanks";
  EXPECT_FALSE(s.basic_auth_pass.has_value());
  EXPECT_EQ(s.openai_api_key, std::optional<std::string>("sk-env"));
}

TEST_F(SettingsTest, AliasedFieldsAreNotReadUnderThePrefixedName) {
  env.set("CORVANTA_SECRET_KEY", generate_fernet_key());
  env.set("CORVANTA_DATA_DIR", (work.path() / "prefixed").string());
  const Settings s = load_settings();
  EXPECT_EQ(s.data_dir, home.path() / ".ombrixstudio");
  ASSERT_TRUE(s.secret_key.has_value());
  EXPECT_NE(*s.secret_key, std::getenv("CORVANTA_SECRET_KEY"));
  EXPECT_EQ(read_file(s.data_dir / "secret.key"), *s.secret_key);
}

TEST_F(SettingsTest, SecretKeySources) {
  const auto data_dir = work.path() / "data";
  env.set("DATA_DIR", data_dir.string());

  // Set in the environment: used trimmed; the key file is neither read nor made.
  env.set("SECRET_KEY", "  configured-key \n");
  EXPECT_EQ(load_settings().secret_key, std::optional<std::string>("configured-key"));
  EXPECT_FALSE(std::filesystem::exists(data_dir / "secret.key"));

  // Blank: the existing key file is read without its line break and left alone.
  env.set("SECRET_KEY", "   ");
  write_file(data_dir / "secret.key", "existing-key-text\r\n");
  EXPECT_EQ(load_settings().secret_key, std::optional<std::string>("existing-key-text"));
  EXPECT_EQ(read_file(data_dir / "secret.key"), "existing-key-text\r\n");
}

TEST_F(SettingsTest, UnusableDataDirLeavesKeyAbsentWithoutFailing) {
  write_file(work.path() / "not-a-dir", "file in the way");
  env.set("DATA_DIR", (work.path() / "not-a-dir" / "data").string());
  Settings s;
  ASSERT_NO_THROW(s = load_settings());
  EXPECT_FALSE(s.secret_key.has_value());
  EXPECT_THROW(get_crypto_box(s.secret_key), CryptoError);
}

}  // namespace
