#pragma once
// Command lines as they appear in logs and error texts: shell-quoted, with the
// values of the secret environment assignments that `docker` commands carry
// (`CODEX_API_KEY`, `GIT_TOKEN`, `GITHUB_TOKEN`) masked.
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::workspace {

// What a masked secret value is shown as.
inline constexpr std::string_view kMaskedValue = "***";

// One argument quoted for a POSIX shell: unchanged when it holds only safe
// characters, otherwise in single quotes.
std::string shell_quote(std::string_view argument);

// The text with the value of every secret assignment (`NAME=value`, the value
// bare or in single or double quotes) replaced by the mask.
std::string mask_secret_assignments(std::string_view text);

// The arguments shell-quoted and joined by blanks, secret values masked. An
// argument that is itself an assignment has everything after `=` masked.
std::string masked_command_line(const std::vector<std::string>& argv);

}  // namespace ombrix::workspace
