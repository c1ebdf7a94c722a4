#include "workspace/git_provider.hpp"

#include "common/text.hpp"

namespace ombrix::workspace {

std::optional<std::string> normalize_git_provider(std::string_view provider) {
  const std::string key = ascii_lower(utf8_trim(provider));
  if (key == "github" || key == "gh") return "github";
  return std::nullopt;
}

}  // namespace ombrix::workspace
