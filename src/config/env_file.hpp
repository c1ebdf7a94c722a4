#pragma once
// The `.env` file: a dotenv parser shared by the settings loader, and the
// single-key reader used for provider keys that live only in that file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix {

struct DotenvEntry {
  std::string name;
  std::string value;
};

struct DotenvParse {
  std::vector<DotenvEntry> entries;  // in file order; a repeated name appears again
  bool complete = true;              // false when some line could not be understood
};

// Dotenv syntax: `NAME=value` lines, an optional `export ` before the name,
// blank lines and `#` comment lines, values bare (a ` #` starts a comment) or in
// single quotes (literal, may span lines) or double quotes (backslash escapes,
// may span lines). Lines without `=` carry no value and are left out. Lines that
// cannot be parsed are skipped and mark the parse incomplete.
DotenvParse parse_dotenv(std::string_view text);

// Reads and parses a dotenv file; nullopt when it does not exist or cannot be read.
std::optional<DotenvParse> read_dotenv_file(const std::filesystem::path& path);

// The value of exactly `name` (matched with case) in `.env` of the current
// working directory, trimmed; empty when the name is blank, the file or the name
// is missing, or the file cannot be read.
std::string read_key_from_env_file(std::string_view name);

}  // namespace ombrix
