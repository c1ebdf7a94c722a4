#include "config/settings.hpp"

#include "common/logging.hpp"
#include "common/text.hpp"
#include "config/crypto_box.hpp"
#include "config/env_file.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace ombrix {

namespace {

constexpr const char* kKeyFileName = "secret.key";

// Values of the two sources for one load. The `.env` file is read again on
// every load: nothing is cached between loads.
class Sources {
 public:
  Sources() {
    if (auto parsed = read_dotenv_file(".env")) dotenv_ = std::move(parsed->entries);
  }

  // The environment wins over `.env`; within one source the last entry whose
  // name matches in any case wins.
  std::optional<std::string> get(std::string_view name) const {
    std::optional<std::string> found;
    for (char** entry = environ; entry && *entry; ++entry) {
      const std::string_view item(*entry);
      const auto eq = item.find('=');
      if (eq != std::string_view::npos && iequals(item.substr(0, eq), name)) found = std::string(item.substr(eq + 1));
    }
    if (found) return found;
    for (const auto& entry : dotenv_) {
      if (iequals(entry.name, name)) found = entry.value;
    }
    return found;
  }

 private:
  std::vector<DotenvEntry> dotenv_;
};

// Creates `dir` and its missing parents; the folders made here are private to
// the owner because the data directory holds the key that opens stored secrets.
bool make_private_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  std::filesystem::path current;
  for (const auto& part : dir) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) == 0) {
      ::chmod(current.c_str(), 0700);  // independent of the umask
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return std::filesystem::is_directory(dir, ec);
}

enum class ReadResult { kOk, kMissing, kFailed };

ReadResult read_key_file(const std::filesystem::path& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  std::string content;
  char buffer[256];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return ReadResult::kFailed;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  out = utf8_trim(content);
  return ReadResult::kOk;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The key of `<data_dir>/secret.key`, creating the file when it does not exist.
// An existing file is never replaced; two processes starting together agree on
// one key because only one of them can create the file.
std::optional<std::string> resolve_key_file(const std::filesystem::path& data_dir) {
  auto log = get_logger("corvanta.config");
  if (!make_private_dirs(data_dir)) {
    log->warn("cannot create the data directory {}: {}", data_dir.string(), std::strerror(errno));
    return std::nullopt;
  }
  const auto path = data_dir / kKeyFileName;
  std::string key;
  switch (read_key_file(path, key)) {
    case ReadResult::kOk: return key;
    case ReadResult::kFailed:
      log->warn("cannot read the secret key file {}: {}", path.string(), std::strerror(errno));
      return std::nullopt;
    case ReadResult::kMissing: break;
  }

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST && read_key_file(path, key) == ReadResult::kOk) return key;  // another process won
    log->warn("cannot create the secret key file {}: {}", path.string(), std::strerror(errno));
    return std::nullopt;
  }
  try {
    key = generate_fernet_key();
  } catch (const std::exception& e) {
    ::close(fd);
    ::unlink(path.c_str());
    log->warn("cannot generate a secret key: {}", e.what());
    return std::nullopt;
  }
  const bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, key);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(path.c_str());  // a half-written key would be kept forever
    log->warn("cannot write the secret key file {}", path.string());
    return std::nullopt;
  }
  return key;
}

std::string trimmed_or_empty(const std::optional<std::string>& value) { return value ? utf8_trim(*value) : std::string(); }

}  // namespace

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buffer(16384);
  passwd pwd{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &pwd, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir) {
    return result->pw_dir;
  }
  return "/";
}

std::filesystem::path default_data_dir() { return home_dir() / ".ombrixstudio"; }

std::filesystem::path expand_home(const std::string& path) {
  if (path == "~") return home_dir();
  if (path.rfind("~/", 0) == 0) return home_dir() / path.substr(2);
  return path;
}

Settings load_settings() {
  const Sources sources;
  Settings settings;

  const std::string data_dir = trimmed_or_empty(sources.get("DATA_DIR"));
  settings.data_dir = data_dir.empty() ? default_data_dir() : expand_home(data_dir);

  const std::string db_url = trimmed_or_empty(sources.get("DB_URL"));
  settings.db_url = db_url.empty() ? "sqlite:///" + (settings.data_dir / "corvanta.db").string() : db_url;

  const std::string secret_key = trimmed_or_empty(sources.get("SECRET_KEY"));
  settings.secret_key = secret_key.empty() ? resolve_key_file(settings.data_dir) : secret_key;

  if (auto value = sources.get("CORVANTA_DOWNLOAD_BASE_URL")) settings.download_base_url = *value;
  settings.basic_auth_user = sources.get("CORVANTA_BASIC_AUTH_USER");
  settings.basic_auth_pass = sources.get("CORVANTA_BASIC_AUTH_PASS");
  settings.openai_api_key = sources.get("CORVANTA_OPENAI_API_KEY");
  return settings;
}

}  // namespace ombrix
