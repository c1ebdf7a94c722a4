#pragma once
// The server's configuration record and where per-user data lives.
//
// Sources, highest priority first: the process environment, the `.env` file in
// the current working directory, the defaults. Names match in any letter case.
// `DATA_DIR`, `DB_URL` and `SECRET_KEY` are read under those bare names; the
// other fields under `CORVANTA_` plus the upper-cased field name.
#include <filesystem>
#include <optional>
#include <string>

namespace ombrix {

struct Settings {
  std::filesystem::path data_dir;          // `~` expanded; may be relative to the working directory
  std::string db_url;                      // `sqlite:///<data_dir>/corvanta.db` unless set
  std::optional<std::string> secret_key;   // absent when the key file could not be read or created
  std::string download_base_url = "127.0.0.1:8000";
  std::optional<std::string> basic_auth_user;
  std::optional<std::string> basic_auth_pass;
  std::optional<std::string> openai_api_key;
};

// Loads a fresh record. When `SECRET_KEY` is blank, reads `<data_dir>/secret.key`,
// creating the directory and a new key file (owner-only) on first use. Never
// throws for a problem with the sources: a key that cannot be had stays absent.
Settings load_settings();

// `~/.ombrixstudio` for the current user.
std::filesystem::path default_data_dir();

// The home directory: `$HOME`, else the password database entry.
std::filesystem::path home_dir();

// Replaces a leading `~` (alone or before `/`) with the home directory.
std::filesystem::path expand_home(const std::string& path);

}  // namespace ombrix
