#include "store/database_url.hpp"

#include "common/text.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace ombrix {

namespace {

// Home directory from the password database; nullopt when the entry is missing.
std::optional<std::string> passwd_home(const std::string* user_name) {
  // sysconf returns -1 when the system sets no limit, and the buffer then falls back to 16384
  // bytes.
  long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  const int rc = user_name ? getpwnam_r(user_name->c_str(), &entry, buffer.data(), buffer.size(), &found)
                           : getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
  // Any lookup error counts the same as a missing entry, including a buffer too small for the
  // entry.
  if (rc != 0 || !found || !found->pw_dir) return std::nullopt;
  return std::string(found->pw_dir);
}

}  // namespace

std::string expand_user_path(std::string_view path) {
  if (path.empty() || path.front() != '~') return std::string(path);
  const auto slash = path.find('/');
  const std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash);
  std::optional<std::string> home;
  if (slash == 1 || path.size() == 1) {
    const char* env_home = std::getenv("HOME");
    home = env_home ? std::optional<std::string>(env_home) : passwd_home(nullptr);
  } else {
    // For "~bob/x" the slash is at 4, so user is "bob" and rest stays "/x"; for "~bob" the whole
    // tail is the user name.
    const std::string user(path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1));
    home = passwd_home(&user);
  }
  if (!home) return std::string(path);
  // Trailing slashes of the home are dropped so "~/x" never becomes "//x".
  std::string expanded = *home;
  while (!expanded.empty() && expanded.back() == '/') expanded.pop_back();
  expanded += rest;
  // With HOME "/" and path "~", the stripped home and rest are both empty, so "/" is returned
  // rather than an empty path.
  return expanded.empty() ? std::string("/") : expanded;
}

std::optional<std::string> sqlite_path_from_url(std::string_view url) {
  if (url.substr(0, kSqliteUrlPrefix.size()) != kSqliteUrlPrefix) return std::nullopt;
  return std::string(url.substr(kSqliteUrlPrefix.size()));
}

std::string normalize_database_url(std::string_view url) {
  const std::string trimmed = utf8_trim(url);
  const auto raw_path = sqlite_path_from_url(trimmed);
  if (!raw_path) return trimmed;
  const std::string path = expand_user_path(*raw_path);
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  return std::string(kSqliteUrlPrefix) + path;
}

}  // namespace ombrix
