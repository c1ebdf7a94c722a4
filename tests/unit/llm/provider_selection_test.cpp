// Which key, client and model a bot gets, and what its turns cost.
#include "config/crypto_box.hpp"
#include "fakes/fake_provider.hpp"
#include "llm/client_factory.hpp"
#include "llm/openai_compat_llm.hpp"
#include "llm/openai_llm.hpp"
#include "llm/openrouter_llm.hpp"
#include "llm/pricing.hpp"
#include "llm/provider_keys.hpp"
#include "llm/provider_names.hpp"
#include "llm/token_estimates.hpp"
#include "store/key_store.hpp"

#include "support/recording_local_runtime.hpp"
#include "support/scoped_state.hpp"
#include "support/store_fixture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace ombrix;
using namespace ombrix::llm;

namespace {

// Adds a store fixture for database work and a recording local runtime, clears the provider
// variables, and sets a fresh Fernet secret in settings for each test.
class ProviderSelectionTest : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    for (const char* name : {"OPENAI_API_KEY", "OPENROUTER_API_KEY", "VEQ_LOCAL_LLM_BASE_URL", "OPENROUTER_BASE_URL"}) {
      env.unset(name);
    }
    settings.secret_key = generate_fernet_key();
  }

  void store_key(std::string_view provider, std::string_view secret, const std::string& fernet_key) {
    auto work = this->work();
    // The caller chooses the Fernet key, so a test can store a secret that settings.secret_key
    // cannot decrypt.
    create_key(work, CryptoBox(fernet_key), provider, "key", secret);
  }

  std::string resolve(std::string_view provider) {
    auto work = this->work();
    return get_provider_api_key(work, settings, provider);
  }

  static Bot bot_of(std::string provider, std::string model = "gpt-4.1") {
    Bot bot;
    bot.llm_provider = std::move(provider);
    bot.openai_model = std::move(model);
    return bot;
  }

  // The text of the setup error, empty when a client was built.
  std::string require_error(const Bot& bot) {
    auto work = this->work();
    try {
      // A successful call returns a client. Only LLMSetupError is turned into text here, so any
      // other exception fails the test.
      require_llm_client(work, settings, bot, runtime);
      return {};
    } catch (const LLMSetupError& error) {
      return error.what();
    }
  }

  test::ScopedEnv env;
  Settings settings;
  test::RecordingLocalRuntime runtime;
};

// Provider names are trimmed and lowercased, and anything unrecognised, including "", becomes
// openai. Display names fall back to "OpenAI" the same way.
TEST(ProviderNames, NormalisationAndDisplayNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"openai", "openai"}, {"OpenRouter ", "openrouter"}, {" LOCAL", "local"}, {"anthropic", "openai"}, {"", "openai"}};
  for (const auto& [given, expected] : cases) EXPECT_EQ(normalize_llm_provider(given), expected) << given;
  EXPECT_EQ(provider_display_name("openrouter"), "OpenRouter");
  EXPECT_EQ(provider_display_name("local"), "Local");
  EXPECT_EQ(provider_display_name("something"), "OpenAI");
}

// Resolution order is the environment variable, then the newest stored key for the provider
// (trimmed), then a .env file in the working directory. Only the newest stored key is tried. If it
// fails to decrypt, or there is no secret key, the .env value is used. A malformed secret key
// throws InvalidKeyError instead.
TEST_F(ProviderSelectionTest, KeysResolveFromEnvironmentThenNewestStoredKeyThenDotEnv) {
  test::TempDir cwd;
  test::ScopedCwd in_dir(cwd.path());
  test::write_file(cwd.path() / ".env", "OPENAI_API_KEY=sk-from-dotenv\n");
  EXPECT_EQ(resolve("openai"), "sk-from-dotenv");

  store_key("openai", "sk-older", *settings.secret_key);
  store_key("openai", " sk-newer ", *settings.secret_key);
  EXPECT_EQ(resolve("openai"), "sk-newer");
  // OpenRouter has no stored key and the .env file holds only an OpenAI key, so the result is "".
  EXPECT_EQ(resolve("openrouter"), "");

  env.set("OPENAI_API_KEY", "sk-from-env");
  EXPECT_EQ(resolve("openai"), "sk-from-env");
  env.unset("OPENAI_API_KEY");

  // The newest key was written with another secret key: it does not decrypt,
  // and the older stored key is not tried.
  store_key("openai", "sk-foreign", generate_fernet_key());
  EXPECT_EQ(resolve("openai"), "sk-from-dotenv");

  settings.secret_key.reset();
  EXPECT_EQ(resolve("openai"), "sk-from-dotenv");
  settings.secret_key = "not a fernet key";
  EXPECT_THROW(resolve("openai"), InvalidKeyError);
}

TEST_F(ProviderSelectionTest, LocalBotsNeverGetAKey) {
  env.set("OPENAI_API_KEY", "sk-env");
  auto work = this->work();
  // A local bot gets an empty key even though OPENAI_API_KEY is set. An unknown provider is
  // treated as openai and takes that key.
  EXPECT_EQ(get_llm_api_key_for_bot(work, settings, bot_of("local")).key, "");
  const ProviderKey key = get_llm_api_key_for_bot(work, settings, bot_of("Something"));
  EXPECT_EQ(key.provider, "openai");
  EXPECT_EQ(key.key, "sk-env");
}

TEST_F(ProviderSelectionTest, ClientsFollowTheProviderAndModelRules) {
  // A blank model falls back to o4-mini. For OpenRouter, the extra argument overrides the bot's
  // model.
  auto openai = build_llm_client(bot_of("openai", "  "), "sk-a", runtime);
  EXPECT_NE(dynamic_cast<OpenAILLM*>(openai.get()), nullptr);
  EXPECT_EQ(openai->model(), "o4-mini");
  auto openrouter = build_llm_client(bot_of("openrouter"), "sk-or", runtime, std::string("or/model"));
  EXPECT_NE(dynamic_cast<OpenRouterLLM*>(openrouter.get()), nullptr);
  EXPECT_EQ(openrouter->model(), "or/model");
  auto local = build_llm_client(bot_of("local", "qwen"), "", runtime);
  EXPECT_NE(dynamic_cast<OpenAICompatLLM*>(local.get()), nullptr);
  // A local client needs a runtime port, so port 0 makes the build throw LLMSetupError.
  runtime.port = 0;
  EXPECT_THROW(build_llm_client(bot_of("local"), "", runtime), LLMSetupError);
}

// Missing keys produce per-provider messages. A local bot whose runtime is not ready starts setup
// and refuses the turn. With no model, setup uses the name of the entry marked recommended, and a
// start failure's text is appended.
TEST_F(ProviderSelectionTest, RequireLlmClientExplainsWhatIsMissing) {
  EXPECT_EQ(require_error(bot_of("openai")), "No OpenAI key configured for this bot.");
  EXPECT_EQ(require_error(bot_of("openrouter")), "No OpenRouter key configured for this bot.");
  env.set("OPENAI_API_KEY", "sk-env");
  EXPECT_EQ(require_error(bot_of("openai")), "");
  EXPECT_TRUE(runtime.starts.empty());

  // A local model that is not ready: its setup is started and the turn refused.
  runtime.models = Json::array({{{"id", "small"}}, {{"name", "Recommended"}, {"recommended", true}}});
  EXPECT_EQ(require_error(bot_of("local", "")),
            "Local model not ready. Setup started; check Local setup status in the dashboard.");
  runtime.start_failure = "disk full";
  EXPECT_EQ(require_error(bot_of("local", "mine")), "Local model not ready. Failed to start local setup: disk full");
  ASSERT_EQ(runtime.starts.size(), 2u);
  EXPECT_EQ(runtime.starts[0].model_id, "Recommended");
  EXPECT_EQ(runtime.starts[1].model_id, "mine");

  runtime.ready = true;
  EXPECT_EQ(require_error(bot_of("local")), "");
  runtime.ready = false;
  // A local base URL from the environment skips the readiness check and starts no setup, so the
  // count stays at 2.
  env.set("VEQ_LOCAL_LLM_BASE_URL", "http://127.0.0.1:9/v1");
  EXPECT_EQ(require_error(bot_of("local")), "");
  EXPECT_EQ(runtime.starts.size(), 2u);
}

TEST(Pricing, OpenAITableKeepsOnlyEntriesWithBothPrices) {
  // Only "gpt-4.1" has both prices: numeric strings are accepted, "x" drops its entry, and "flat"
  // is not an object. Empty text, invalid JSON and non-object JSON give an empty table.
  const PriceTable table = parse_openai_pricing(
      R"({"gpt-4o": {"input_per_1m": 2.5}, "gpt-4.1": {"input_per_1m": "2", "output_per_1m": 8},
          "bad": {"input_per_1m": "x", "output_per_1m": 1}, "flat": 3})");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_DOUBLE_EQ(table.at("gpt-4.1").input_per_1m, 2.0);
  EXPECT_DOUBLE_EQ(table.at("gpt-4.1").output_per_1m, 8.0);
  for (const char* text : {"", "not json", "[1]"}) EXPECT_TRUE(parse_openai_pricing(text).empty()) << text;

  // 1000/1e6*2.0 + 500/1e6*8.0 = 0.002 + 0.004 = 0.006 USD. Without a price the cost is 0.
  EXPECT_DOUBLE_EQ(estimate_cost_usd(table.at("gpt-4.1"), 1000, 500), 1000 / 1e6 * 2.0 + 500 / 1e6 * 8.0);
  EXPECT_DOUBLE_EQ(estimate_cost_usd(std::nullopt, 1000, 500), 0.0);
}

TEST(Pricing, OpenRouterListIsFetchedAtMostOncePerHourEvenAfterAFailure) {
  fake::FakeProvider provider;
  test::ScopedEnv env;
  env.set("OPENROUTER_BASE_URL", provider.openrouter_base_url() + "/");
  env.set("OPENROUTER_TITLE", "Studio");
  provider.enqueue("/api/v1/models", fake::FakeReply::error(500, {{"error", "down"}}));

  OpenRouterModelCache cache;
  int key_lookups = 0;
  const auto key = [&] {
    ++key_lookups;
    return std::string("sk-or-cache");
  };
  // The first fetch gets a 500. No price is found, and the failure is remembered, so models() on
  // the same cache neither refetches nor asks for the key again.
  EXPECT_FALSE(get_model_price("openrouter", "openai/gpt-4o-mini", cache, key).has_value());
  EXPECT_TRUE(cache.models(key).empty());
  EXPECT_EQ(provider.requests_to("/api/v1/models").size(), 1u);
  EXPECT_EQ(key_lookups, 1);

  OpenRouterModelCache fresh;
  // A new cache fetches the fake's model list with the key and title header taken from the
  // environment. gpt-4o-mini comes out at 0.15 and 0.6 per million tokens.
  auto price = get_model_price("openrouter", "openai/gpt-4o-mini", fresh, key);
  ASSERT_TRUE(price.has_value());
  EXPECT_NEAR(price->input_per_1m, 0.15, 1e-9);
  EXPECT_NEAR(price->output_per_1m, 0.6, 1e-9);
  EXPECT_EQ(fresh.models(key).size(), 3u);
  const auto requests = provider.requests_to("/api/v1/models");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer sk-or-cache");
  EXPECT_EQ(requests[1].header("X-Title"), "Studio");
  // Provider "local" gets no price even though the model id is in the fetched list.
  EXPECT_FALSE(get_model_price("local", "openai/gpt-4o-mini", fresh, key).has_value());
}

// Trimmed text is counted in characters, divided by four and rounded half to even, with at least 1
// for non-empty text. Ten characters give 2.5, which rounds to 2. Fourteen give 3.5, which rounds
// to 4. "ab" gives 0.5, which rounds to 0 and is raised to 1. The five é characters give 1, which
// shows characters are counted, not bytes.
TEST(TokenEstimates, CharactersOverFourWithHalvesToEven) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"", 0}, {"   ", 0}, {"ab", 1}, {"a", 1}, {"abcdefghij", 2}, {"abcdefghijklmn", 4}, {"  ééééé  ", 1}};
  for (const auto& [text, tokens] : cases) EXPECT_EQ(estimate_text_tokens(text, "gpt-4.1"), tokens) << text;
  // Three empty messages give 12 tokens, which is four tokens of overhead per message.
  EXPECT_EQ(estimate_messages_tokens({{"user", ""}, {"assistant", ""}, {"user", ""}}, "m"), 12);

  // The input is 14 characters, so 4 tokens plus 4 of overhead gives 8. The output "ab" gives 1.
  // The cost is 8/1e6*2.0 + 1/1e6*8.0.
  const TurnEstimate turn = estimate_llm_cost_for_turn("m", ModelPrice{2.0, 8.0}, {{"user", "abcdefghijklmn"}}, "ab");
  EXPECT_EQ(turn.input_tokens, 8);
  EXPECT_EQ(turn.output_tokens, 1);
  EXPECT_DOUBLE_EQ(turn.cost_usd, 8 / 1e6 * 2.0 + 1 / 1e6 * 8.0);
}

}  // namespace
