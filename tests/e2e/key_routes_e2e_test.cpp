// Provider API keys, public client keys and the git token through the real server.
#include "common/uuid.hpp"
#include "fakes/fake_provider.hpp"
#include "store/engine.hpp"
#include "store/key_store.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ombrix;
using namespace ombrix::test;

namespace {

// Each test starts its own server, so keys stored in one test are never seen by another.
class KeyRoutes : public ::testing::Test {
 protected:
  HttpResult get(const std::string& path) { return http_request("GET", server_.base_url() + path); }
  // Bodies are serialised from Json and sent with a JSON content type.
  HttpResult post(const std::string& path, const Json& body) {
    return http_request("POST", server_.base_url() + path, {"Content-Type: application/json"}, body.dump());
  }
  HttpResult remove(const std::string& path) { return http_request("DELETE", server_.base_url() + path); }

  // Lists key names in the order the server returns them, with the query appended as given.
  std::vector<std::string> key_names(const std::string& query) {
    const Json listing = get("/api/keys" + query).json();
    std::vector<std::string> names;
    for (const auto& item : listing["items"]) names.push_back(item["name"].get<std::string>());
    return names;
  }

  ServerProcess server_;
};

using Names = std::vector<std::string>;

}  // namespace

// Per these cases the provider is trimmed and lowercased and defaults to openai when absent;
// "local" is refused with 400, "something-else" is stored as openai, and an empty secret is
// refused.
TEST_F(KeyRoutes, ProviderKeysAreNormalisedListedNewestFirstAndDeleted) {
  struct Case { Json body; long status; std::string provider_or_detail; };
  const std::vector<Case> cases = {
      {{{"provider", "Local"}, {"name", "local"}, {"secret", "sk-x"}},
       400, "Provider must be 'openai' or 'openrouter'"},
      {{{"name", "no secret"}, {"secret", ""}}, 400, "Missing API key"},
      {{{"provider", "something-else"}, {"name", "old"}, {"secret", "sk-old-0123456789"}}, 200, "openai"},
      {{{"provider", " OpenRouter "}, {"name", "router"}, {"secret", "sk-or-v1-0123456789"}}, 200, "openrouter"},
      {{{"name", "new"}, {"secret", "sk-new-0123456789"}}, 200, "openai"},
  };
  std::string newest_id;
  for (const auto& c : cases) {
    const auto r = post("/api/keys", c.body);
    // ASSERT stops at the first unexpected status, since the lines after it read the fields of a
    // successful answer.
    ASSERT_EQ(r.status, c.status) << c.body.dump() << " -> " << r.body;
    const Json answer = r.json();
    if (c.status != 200) {
      EXPECT_EQ(answer["detail"], c.provider_or_detail);
      continue;
    }
    EXPECT_EQ(answer["provider"], c.provider_or_detail);
    EXPECT_EQ(answer["name"], c.body["name"]);
    // A new key reports the same created and updated time, in a form containing 'T'.
    EXPECT_EQ(answer["updated_at"], answer["created_at"]);
    EXPECT_NE(answer["created_at"].get<std::string>().find('T'), std::string::npos);
    // No part of the secret, not even its prefix, may appear in the answer.
    EXPECT_EQ(r.body.find("sk-"), std::string::npos) << "secret or hint leaked: " << r.body;
    newest_id = answer["id"];
  }

  // Keys list newest first; an empty provider filter lists all of them, and the filter ignores
  // case.
  EXPECT_EQ(key_names(""), (Names{"new", "router", "old"}));
  EXPECT_EQ(key_names("?provider="), (Names{"new", "router", "old"}));
  EXPECT_EQ(key_names("?provider=OPENAI"), (Names{"new", "old"}));
  EXPECT_EQ(get("/api/keys").body.find("sk-"), std::string::npos);

  // Without the newer key, the older OpenAI key is the newest one again.
  EXPECT_EQ(remove("/api/keys/" + newest_id).json(), (Json{{"ok", true}}));
  EXPECT_EQ(key_names("?provider=openai"), (Names{"old"}));
  // Deleting an id that is already gone still answers ok.
  EXPECT_EQ(remove("/api/keys/" + newest_id).json(), (Json{{"ok", true}}));  // already gone
}

// allowed_origins is trimmed; blank bot ids are dropped, while the kept one keeps its trailing
// space.
TEST_F(KeyRoutes, ClientKeysShowTheirSecretOnceAndKeepNonBlankBotIds) {
  const auto created = post("/api/client-keys", {{"name", "site"},
                                                  {"allowed_origins", "  https://example.com  "},
                                                  {"allowed_bot_ids", {"", " ", "bot-1 "}}});
  ASSERT_EQ(created.status, 200) << created.body;
  const Json key = created.json();
  const std::string secret = key["secret"];
  // A generated secret starts with "veq_" and has at least 32 more characters.
  EXPECT_EQ(secret.rfind("veq_", 0), 0u) << secret;
  EXPECT_GE(secret.size(), 4u + 32u);
  EXPECT_EQ(key["allowed_origins"], "https://example.com");
  EXPECT_EQ(key["allowed_bot_ids"], (Json{"bot-1 "}));
  {
    // The shown secret is the one the public pages will accept.
    Engine engine("sqlite:///" + (server_.data_dir() / "corvanta.db").string());
    UnitOfWork work(engine);
    const auto verified = verify_client_key(work, secret);
    ASSERT_TRUE(verified.has_value());
    EXPECT_EQ(uuid_hyphenated(verified->id), key["id"]);
    EXPECT_FALSE(verify_client_key(work, secret + "x").has_value());
  }

  // A supplied secret is trimmed and used as the key; with no bot ids given, the list is empty.
  const auto given = post("/api/client-keys", {{"name", "given"}, {"secret", "  my-own-client-key  "}});
  ASSERT_EQ(given.status, 200) << given.body;
  EXPECT_EQ(given.json()["secret"], "my-own-client-key");
  EXPECT_EQ(given.json()["allowed_bot_ids"], Json::array());
  EXPECT_NE(post("/api/client-keys", {{"name", "other"}}).json()["secret"], secret);  // generated keys differ

  const auto listing = get("/api/client-keys");
  EXPECT_EQ(listing.body.find(secret), std::string::npos) << "plain key listed: " << listing.body;
  // Keys list newest first, so "site", created first, is last of the 3.
  const Json items = listing.json()["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2]["name"], "site");
  // Listings mask the secret as its first 6 characters, eight stars and its last 4, so
  // "my-own-client-key" becomes "my-own" + "********" + "-key".
  EXPECT_EQ(items[2]["secret"], secret.substr(0, 6) + "********" + secret.substr(secret.size() - 4));
  EXPECT_EQ(items[1]["secret"], "my-own********-key");

  EXPECT_EQ(remove("/api/client-keys/" + key["id"].get<std::string>()).json(), (Json{{"ok", true}}));
  EXPECT_EQ(get("/api/client-keys").json()["items"].size(), 2u);
}

TEST_F(KeyRoutes, GitTokenIsStoredForGithubAndAnsweredAsHint) {
  // With no token stored, the route answers github and an empty token.
  EXPECT_EQ(get("/api/user/git-token").json(), (Json{{"provider", "github"}, {"token", ""}}));

  const auto gitlab = post("/api/user/git-token", {{"provider", "gitlab"}, {"token", "glpat-0123456789"}});
  EXPECT_EQ(gitlab.status, 400);
  EXPECT_EQ(gitlab.json(), (Json{{"detail", "Unsupported provider"}}));
  const auto empty = post("/api/user/git-token", {{"token", ""}});
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.json(), (Json{{"detail", "Missing token"}}));
  // Refused posts store nothing, so the token is still empty.
  EXPECT_EQ(get("/api/user/git-token").json(), (Json{{"provider", "github"}, {"token", ""}}));

  // The provider is trimmed and case-folded, with " GH " counting as github; the token is answered
  // masked as its first 6 and last 4 characters around eight stars.
  const Json expected = {{"provider", "github"}, {"token", "ghp_ab********WXYZ"}};
  const auto stored = post("/api/user/git-token", {{"provider", " GH "}, {"token", "ghp_abcdefghijklmnopWXYZ"}});
  ASSERT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(stored.json(), expected);
  EXPECT_EQ(get("/api/user/git-token").json(), expected);

  // A new token replaces the old one.
  post("/api/user/git-token", {{"token", "ghp_zyxwvutsrqponmlk9876"}});
  // A post with no provider replaces the stored token.
  EXPECT_EQ(get("/api/user/git-token").json()["token"], "ghp_zy********9876");
}

// A body missing a required field fails with 422, whose detail locates the field as ["body",
// field] with type missing, and nothing is stored.
TEST_F(KeyRoutes, BodiesWithoutRequiredFieldsAreMalformed) {
  struct Case { std::string path; Json body; std::string missing; };
  const std::vector<Case> cases = {
      {"/api/keys", {{"secret", "sk-0123456789"}}, "name"},
      {"/api/keys", {{"provider", "openai"}, {"name", "n"}}, "secret"},
      {"/api/client-keys", {{"allowed_origins", "*"}}, "name"},
      {"/api/user/git-token", {{"provider", "github"}}, "token"},
  };
  for (const auto& c : cases) {
    const auto r = post(c.path, c.body);
    ASSERT_EQ(r.status, 422) << c.path << " " << r.body;
    const Json detail = r.json()["detail"];
    ASSERT_TRUE(detail.is_array()) << r.body;
    EXPECT_EQ(detail[0]["loc"], (Json{"body", c.missing})) << r.body;
    EXPECT_EQ(detail[0]["type"], "missing") << r.body;
  }
  EXPECT_EQ(key_names(""), Names{});
  EXPECT_EQ(get("/api/client-keys").json()["items"].size(), 0u);
  EXPECT_EQ(get("/api/user/git-token").json()["token"], "");
}

// Two OpenRouter keys are stored and the newer one deleted; the environment key is blanked and the
// base URL points at a fake provider, so its recorded requests show which stored key the server
// uses.
TEST(ProviderKeyInUse, DeletingTheNewerKeyMakesTheOlderOneUsedAgain) {
  fake::FakeProvider provider;
  ServerProcess server({{"OPENROUTER_BASE_URL", provider.openrouter_base_url()}, {"OPENROUTER_API_KEY", ""}});
  const auto add = [&server](const std::string& secret) {
    const Json body = {{"provider", "openrouter"}, {"name", secret}, {"secret", secret}};
    const auto r =
        http_request("POST", server.base_url() + "/api/keys", {"Content-Type: application/json"}, body.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["id"].get<std::string>();
  };
  add("sk-or-v1-older");
  const std::string newer = add("sk-or-v1-newer");
  EXPECT_EQ(http_request("DELETE", server.base_url() + "/api/keys/" + newer).status, 200);

  // The model listing authenticates with the provider's key in use.
  EXPECT_EQ(http_request("GET", server.base_url() + "/api/options").status, 200);
  const auto listings = provider.requests_to("/api/v1/models");
  // Exactly one models request reaches the fake provider, and it carries the older key.
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_EQ(listings[0].header("Authorization"), "Bearer sk-or-v1-older");
}
