#pragma once
// Database URLs. Only SQLite files are supported: `sqlite:///` followed by the
// file path, so `sqlite:///data/app.db` is relative to the working directory and
// `sqlite:////var/lib/app.db` is the absolute path `/var/lib/app.db`.
#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

inline constexpr std::string_view kSqliteUrlPrefix = "sqlite:///";

// Trims the text. For a `sqlite:///` URL it also expands a leading `~` of the
// path to the home directory and creates the file's parent directory (with all
// missing parents) when the path has a directory part; the result is
// `sqlite:///` followed by the expanded path. Any other text is returned trimmed.
// Throws std::filesystem::filesystem_error when the directory cannot be created.
std::string normalize_database_url(std::string_view url);

// The file path of a `sqlite:///` URL taken as it is (no trimming or expansion);
// nullopt for any other URL.
std::optional<std::string> sqlite_path_from_url(std::string_view url);

// `~` and `~/...` become $HOME (or the account's home directory when HOME is
// unset); `~name/...` becomes that user's home. Anything else is unchanged, as
// is a `~name` whose user does not exist.
std::string expand_user_path(std::string_view path);

}  // namespace ombrix
