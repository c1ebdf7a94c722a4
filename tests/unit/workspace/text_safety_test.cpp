// Redaction of secrets in texts that are logged or shown, and bounded rendering.
#include "workspace/text_safety.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ombrix::workspace;

namespace {

struct RedactionCase {
  std::string input;
  std::string expected;
};

}  // namespace

TEST(RedactSecrets, ReplacesEachKindOfSecretAndKeepsItsLabel) {
  const std::vector<RedactionCase> cases = {
      // OpenAI keys: prefix kept, key gone; the key ends at a word boundary.
      {"key sk-abcDEF123456 used", "key sk-[REDACTED] used"},
      {"(sk-ABCDEFGH)", "(sk-[REDACTED])"},
      {"sk-proj-Ab12_cd-34EFgh56ij78", "sk-proj-[REDACTED]"},
      {"sk-svcacct-Ab12cd34EFgh", "sk-svcacct-[REDACTED]"},
      // Bearer values of at least 10 allowed characters, any case of the word.
      {"Authorization: Bearer abc.DEF_123-xyz", "Authorization: Bearer [REDACTED]"},
      {"authorization: bearer 0123456789", "authorization: Bearer [REDACTED]"},
      // The provider's own error echoing the key.
      {"Error: Incorrect API key provided: sk-proj-****WXYZ. See docs",
       "Error: Incorrect API key provided: [REDACTED] See docs"},
      {"incorrect api key provided: 'x'", "incorrect api key provided: 'x'"},
      // api_key / api-key / apikey with ":" or "=", blanks kept as found.
      {"api_key = hunter2secret, next", "api_key = [REDACTED], next"},
      {"API-KEY:abc;rest", "API-KEY:[REDACTED];rest"},
      {"OPENAI_APIKEY=abc def", "OPENAI_APIKEY=[REDACTED] def"},
      {"{\"api_key\": \"abc\"}", "{\"api_key\": \"abc\"}"},  // a quoted value is not a bare run
      // Keys of other providers and git hosts.
      {"OPENROUTER sk-or-v1-0123456789abcdef0123456789abcdef", "OPENROUTER sk-or-v1-[REDACTED]"},
      {"token ghp_ABCDEFGHIJKLMNOPQRSTuvwxyz0123456789 ok", "token ghp_[REDACTED] ok"},
      {"gho_ABCDEFGHIJKLMNOPQRSTuvwxyz0123456789", "gho_[REDACTED]"},
      {"github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz", "github_pat_[REDACTED]"},
      {"HF=hf_AbCdEfGhIjKlMnOpQrStUvWxYz012345", "HF=hf_[REDACTED]"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.input), c.expected) << c.input;
}

TEST(RedactSecrets, LeavesOrdinaryTextAlone) {
  const std::vector<std::string> unchanged = {
      "",
      "mask-abcdefghijkl",          // not at a word start
      "sk-short",                    // fewer than 8 characters
      "Bearer short-tok",            // fewer than 10 characters
      "the bearer of news",
      "hf_hub_download and hf_token",
      "ghp_example github_pat_help",
      "Grüße, café — 🎉 no secrets here",
  };
  for (const auto& text : unchanged) EXPECT_EQ(redact_secrets(text), text) << text;
}

TEST(SafeStr, TrimsRedactsAndBoundsByCharacters) {
  EXPECT_EQ(safe_str(""), "");
  EXPECT_EQ(safe_str(" \t\n  "), "");
  EXPECT_EQ(safe_str("  api_key=abc  "), "api_key=[REDACTED]");

  const std::string long_text(241, 'x');
  EXPECT_EQ(safe_str(long_text), std::string(240, 'x') + "\u2026");
  EXPECT_EQ(safe_str(std::string(240, 'x')), std::string(240, 'x'));

  // Limits count characters, not bytes: a multi-byte character is never split.
  EXPECT_EQ(safe_str("ééééé", 3), "ééé\u2026");
  // The limit applies after redaction.
  EXPECT_EQ(safe_str("sk-abcdefghijklmnopqrstuvwxyz", 30), "sk-[REDACTED]");
}
