// Workspace credentials are stored encrypted and shown masked; a masked value
// sent back keeps the stored secret.
#include "common/json.hpp"
#include "config/agent_auth_secrets.hpp"
#include "config/secrets_display.hpp"

#include <gtest/gtest.h>

using namespace ombrix;

namespace {

const std::string kDocument =
    R"({"git_auth_method":"ssh","ssh_private_key":"-----BEGIN KEY----- abcdefghijkl","ssh_key_path":"/home/u/.ssh/id","nested":{"github_token":"ghp_0123456789abcdef"}})";

TEST(AgentAuthSecrets, SecretNamesCoverKeysTokensAndPassphrasesButNotPaths) {
  for (const char* name : {"ssh_private_key", "ssh_key", "SSH_PRIVATE_KEY_B64", "ssh_key_passphrase", "github_token",
                           "GITHUB_TOKEN", "password", "client_secret", "api_key"}) {
    EXPECT_TRUE(is_agent_auth_secret_name(name)) << name;
  }
  for (const char* name : {"ssh_private_key_path", "ssh_key_path", "ssh_key_filename", "ssh_user", "preferred_repo_url",
                           "git_auth_method"}) {
    EXPECT_FALSE(is_agent_auth_secret_name(name)) << name;
  }
}

TEST(AgentAuthSecrets, DocumentsWithSecretsAreSealedAndOpenAgain) {
  const CryptoBox box(generate_fernet_key());
  const std::string sealed = seal_agent_auth(kDocument, &box);
  EXPECT_EQ(sealed.find("BEGIN KEY"), std::string::npos);
  EXPECT_EQ(open_agent_auth(sealed, &box), kDocument);
  EXPECT_THROW(seal_agent_auth(kDocument, nullptr), CryptoError);
  EXPECT_THROW(open_agent_auth(sealed, nullptr), CryptoError);

  // Nothing secret, or a value stored before encryption: kept as written.
  const std::string plain = R"({"preferred_repo_url": "git@host:me/repo.git"})";
  EXPECT_EQ(seal_agent_auth(plain, nullptr), plain);
  EXPECT_EQ(open_agent_auth(kDocument, nullptr), kDocument);
  EXPECT_EQ(open_agent_auth("", nullptr), "");
}

TEST(AgentAuthSecrets, MaskedRoundTripKeepsStoredSecrets) {
  const std::string masked = mask_agent_auth(kDocument);
  const Json shown = parse_json_or(masked, Json());
  EXPECT_EQ(shown["ssh_private_key"], build_hint("-----BEGIN KEY----- abcdefghijkl"));
  EXPECT_EQ(shown["nested"]["github_token"], build_hint("ghp_0123456789abcdef"));
  EXPECT_EQ(shown["ssh_key_path"], "/home/u/.ssh/id");
  EXPECT_EQ(masked.find("abcdefghijkl"), std::string::npos);

  EXPECT_EQ(parse_json_or(restore_masked_agent_auth(masked, kDocument), Json()), parse_json_or(kDocument, Json()));

  // A changed secret is taken as sent; text without secrets passes unchanged.
  Json edited = shown;
  edited["ssh_private_key"] = "new key";
  EXPECT_EQ(parse_json_or(restore_masked_agent_auth(dump_json(edited), kDocument), Json())["ssh_private_key"],
            "new key");
  for (const char* text : {"{}", "not json", R"({ "a" : 1 })"}) {
    EXPECT_EQ(mask_agent_auth(text), text);
    EXPECT_EQ(restore_masked_agent_auth(text, kDocument), text);
  }
}

}  // namespace
