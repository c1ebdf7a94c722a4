#pragma once
// The git hosts whose tokens the workspace can use.
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::workspace {

// "github" for "github" or "gh" (trimmed, any letter case); nullopt for a
// provider that is not supported.
std::optional<std::string> normalize_git_provider(std::string_view provider);

}  // namespace ombrix::workspace
