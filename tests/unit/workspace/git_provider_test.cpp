#include "workspace/git_provider.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using ombrix::workspace::normalize_git_provider;

TEST(NormalizeGitProvider, AcceptsGithubSpellingsOnly) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"github", "github"}, {"  GitHub ", "github"}, {"gh", "github"}, {"GH", "github"},
      {"gitlab", std::nullopt}, {"", std::nullopt}, {"git hub", std::nullopt}, {"ghe", std::nullopt},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_git_provider(input), expected) << input;
}
