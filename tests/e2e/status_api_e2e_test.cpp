// Option lists with models and prices, and the installation status, against
// the real server with the model providers faked on loopback.
#include "config/crypto_box.hpp"
#include "fakes/fake_provider.hpp"
#include "store/engine.hpp"
#include "store/key_store.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ombrix;
using namespace ombrix::test;

namespace {

using Env = std::map<std::string, std::string>;

// Linear search of a JSON array for an element equal to the given string id.
bool contains(const Json& list, const std::string& id) { return std::find(list.begin(), list.end(), id) != list.end(); }

// Uses EXPECT rather than ASSERT so a non-200 answer is reported while the test still continues
// with the parsed body.
Json get_json(const ServerProcess& server, const std::string& path) {
  const HttpResult result = http_request("GET", server.base_url() + path);
  EXPECT_EQ(result.status, 200) << result.body;
  return result.json();
}

// The enqueued listing answers the first /v1/models request only; the server keeps the chat,
// transcription, o-series and unknown preview ids, drops the speech, moderation and image ids, and
// adds the priced and built-in models.
TEST(StatusApi, OptionsMergeListedAndPricedModelsAndCacheTheListings) {
  fake::FakeProvider provider;
  Json listing = {{"data", Json::array()}};
  for (const char* id : {"gpt-4o-mini-tts", "omni-moderation-latest", "gpt-4o-transcribe", "o4-mini", "o3", "dall-e-3",
                         "gpt-9-preview"}) {
    listing["data"].push_back({{"id", id}});
  }
  provider.enqueue("/v1/models", fake::FakeReply::json(listing));
  ServerProcess server(Env{{"OPENAI_BASE_URL", provider.openai_base_url()},
                           {"OPENROUTER_BASE_URL", provider.openrouter_base_url()},
                           {"OPENAI_API_KEY", "sk-test-key"},
                           {"OPENAI_PRICING_JSON", R"({"priced-model": {"input_per_1m": 1, "output_per_1m": 4}})"}});

  const Json options = get_json(server, "/api/options");
  std::vector<std::string> keys;
  for (auto it = options.begin(); it != options.end(); ++it) keys.push_back(it.key());
  // The key set and its order in the options response are fixed; adding or moving a field breaks
  // this check.
  EXPECT_EQ(keys, (std::vector<std::string>{"openai_models", "openai_pricing", "openrouter_models",
                                            "openrouter_pricing", "local_models", "default_llm_provider",
                                            "default_llm_model", "llm_providers", "openai_asr_models", "languages",
                                            "openai_tts_models", "openai_tts_voices", "start_message_modes",
                                            "http_methods"}));
  const Json& models = options["openai_models"];
  for (const char* kept : {"gpt-4o-transcribe", "o3", "gpt-9-preview", "priced-model", "gpt-4o"}) {
    EXPECT_TRUE(contains(models, kept)) << kept;
  }
  for (const char* dropped : {"gpt-4o-mini-tts", "omni-moderation-latest", "dall-e-3"}) {
    EXPECT_FALSE(contains(models, dropped)) << dropped;
  }
  EXPECT_TRUE(std::is_sorted(models.begin(), models.end()));
  // Integer prices from the pricing variable come back as floating-point numbers.
  EXPECT_EQ(options["openai_pricing"], Json::parse(R"({"priced-model":{"input_per_1m":1.0,"output_per_1m":4.0}})"));
  EXPECT_TRUE(contains(options["openrouter_models"], "anthropic/claude-3.5-sonnet"));
  // The fake's default price of "0.000003" per prompt token times 1,000,000 gives 3.0 per million.
  EXPECT_NEAR(options["openrouter_pricing"]["anthropic/claude-3.5-sonnet"]["input_per_1m"].get<double>(), 3.0, 1e-9);
  EXPECT_EQ(options["default_llm_provider"], "openai");
  EXPECT_EQ(options["default_llm_model"], "");
  EXPECT_EQ(provider.requests_to("/v1/models").at(0).header("Authorization"), "Bearer sk-test-key");

  // A second call returns the same options while each provider listing path has still been
  // requested only once, so the listings are cached.
  EXPECT_EQ(get_json(server, "/api/options"), options);
  EXPECT_EQ(provider.requests_to("/v1/models").size(), 1u);
  EXPECT_EQ(provider.requests_to("/api/v1/models").size(), 1u);
}

// No key variables are set, and PATH is narrowed to system directories, under which the test
// expects docker_available to be false.
TEST(StatusApi, WithoutKeysNothingIsListedAndStatusSaysSo) {
  fake::FakeProvider provider;
  ServerProcess server(Env{{"OPENAI_BASE_URL", provider.openai_base_url()},
                           {"OPENROUTER_BASE_URL", provider.openrouter_base_url()},
                           {"PATH", "/usr/bin:/bin"}});
  const Json options = get_json(server, "/api/options");
  // Without a key the built-in model list is still returned and no listing request reaches the
  // fake.
  EXPECT_TRUE(contains(options["openai_models"], "o4-mini"));
  EXPECT_TRUE(provider.requests_to("/v1/models").empty());

  const Json status = get_json(server, "/api/status");
  EXPECT_EQ(status["openai_key_configured"], false);
  EXPECT_EQ(status["openrouter_key_configured"], false);
  EXPECT_EQ(status["local_ready"], false);
  EXPECT_EQ(status["local_status"]["state"], "idle");
  EXPECT_EQ(status["llm_key_configured"], false);
  EXPECT_EQ(status["docker_available"], false);

  {
    // Writes an encrypted key straight into the running server's database using its own
    // secret.key; the unit of work ends at the closing brace, before status is read again.
    Engine engine("sqlite:///" + (server.data_dir() / "corvanta.db").string());
    UnitOfWork work(engine);
    create_key(work, CryptoBox(read_file(server.data_dir() / "secret.key")), "openrouter", "k", "sk-or-v1-abc");
  }
  const Json after = get_json(server, "/api/status");
  // The status reflects the new key without a restart, so keys are looked up on each status
  // request.
  EXPECT_EQ(after["openrouter_key_configured"], true);
  EXPECT_EQ(after["llm_key_configured"], true);
}

}  // namespace
