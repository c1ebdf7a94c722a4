#include "workspace/command_line.hpp"

#include "common/regex.hpp"

#include <array>

namespace ombrix::workspace {

namespace {

constexpr std::array<std::string_view, 3> kSecretVariables = {"CODEX_API_KEY", "GIT_TOKEN", "GITHUB_TOKEN"};

bool is_safe_shell_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
}

const Regex& secret_assignment() {
  // Also inside longer names (MY_GIT_TOKEN=...): masking one value too many is harmless.
  static const Regex pattern(R"((CODEX_API_KEY|GIT_TOKEN|GITHUB_TOKEN)=("[^"]*"?|'[^']*'?|[^\s;&|'"]*))");
  return pattern;
}

// An argument such as `CODEX_API_KEY=value with blanks` passed to `docker -e`.
bool is_secret_assignment_argument(std::string_view argument) {
  for (auto name : kSecretVariables) {
    if (argument.size() > name.size() && argument.substr(0, name.size()) == name && argument[name.size()] == '=') {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string shell_quote(std::string_view argument) {
  if (argument.empty()) return "''";
  bool safe = true;
  for (char c : argument) safe = safe && is_safe_shell_char(c);
  if (safe) return std::string(argument);
  std::string out = "'";
  for (char c : argument) {
    if (c == '\'') out += "'\"'\"'";
    else out += c;
  }
  return out + "'";
}

std::string mask_secret_assignments(std::string_view text) {
  return secret_assignment().replace_all(
      text, [](const RegexMatch& match) { return *match.groups[1] + "=" + std::string(kMaskedValue); });
}

std::string masked_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& argument : argv) {
    if (!line.empty()) line += ' ';
    if (is_secret_assignment_argument(argument)) {
      const auto name_end = argument.find('=');
      line += shell_quote(argument.substr(0, name_end + 1) + std::string(kMaskedValue));
    } else {
      line += shell_quote(mask_secret_assignments(argument));
    }
  }
  return line;
}

}  // namespace ombrix::workspace
