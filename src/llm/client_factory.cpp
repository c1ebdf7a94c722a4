/*
 * Chooses and constructs the language-model client for a bot. require_llm_client first resolves
 * the provider and key and refuses when a key is missing. It then starts the local runtime when
 * that runtime is needed and not ready. Only after that does it call build_llm_client, which picks
 * the class by provider name and falls back to OpenAI.
 */
#include "llm/client_factory.hpp"

#include "common/environment.hpp"
#include "common/text.hpp"
#include "llm/openai_compat_llm.hpp"
#include "llm/openai_llm.hpp"
#include "llm/openrouter_llm.hpp"
#include "llm/provider_keys.hpp"
#include "llm/provider_names.hpp"

namespace ombrix::llm {

namespace {

std::string local_server_url(LocalRuntime& runtime) {
  // The environment URL wins even when the runtime has a port. A port that is missing, not an
  // integer or 0 means there is no server yet.
  if (std::string url = env_text("VEQ_LOCAL_LLM_BASE_URL"); !url.empty()) return url;
  const Json status = runtime.status();
  auto port = status.find("server_port");
  if (port != status.end() && port->is_number_integer() && port->get<std::int64_t>() != 0) {
    return "http://127.0.0.1:" + std::to_string(port->get<std::int64_t>());
  }
  throw LLMSetupError("Local runtime not ready.");
}

// The bot's own model, else the catalogue's recommended entry, else its first.
std::string model_to_set_up(const Bot& bot, LocalRuntime& runtime) {
  if (std::string model = utf8_trim(bot.openai_model); !model.empty()) return model;
  const Json models = runtime.list_models();
  if (!models.is_array() || models.empty()) return {};
  const Json* chosen = &models.front();
  for (const Json& entry : models) {
    // The first entry marked recommended wins; without one the first entry is used. An id is
    // preferred over a name.
    if (entry.is_object() && entry.value("recommended", false)) {
      chosen = &entry;
      break;
    }
  }
  if (!chosen->is_object()) return {};
  for (const char* field : {"id", "name"}) {
    auto value = chosen->find(field);
    if (value != chosen->end() && value->is_string() && !value->get<std::string>().empty()) return value->get<std::string>();
  }
  return {};
}

}  // namespace

std::unique_ptr<LLMClient> build_llm_client(const Bot& bot, const std::string& api_key, LocalRuntime& runtime,
                                            const std::optional<std::string>& model_override) {
  const std::string provider = llm_provider_for_bot(bot);
  // An override of "  " trims to empty and, like an empty bot model, becomes kDefaultModel.
  std::string model = utf8_trim(model_override.value_or(bot.openai_model));
  if (model.empty()) model = kDefaultModel;
  if (provider == kProviderOpenRouter) {
    OpenRouterOptions options;
    options.api_key = api_key;
    return std::make_unique<OpenRouterLLM>(model, options);
  }
  if (provider == kProviderLocal) return std::make_unique<OpenAICompatLLM>(model, local_server_url(runtime));
  // Any provider name other than OpenRouter or local gets the OpenAI client, whose constructor can
  // itself throw when no key is given or set in the environment.
  return std::make_unique<OpenAILLM>(model, api_key);
}

ReadyLLMClient require_llm_client(UnitOfWork& work, const Settings& settings, const Bot& bot, LocalRuntime& runtime) {
  ProviderKey key = get_llm_api_key_for_bot(work, settings, bot);
  if (key.provider != kProviderLocal && key.key.empty()) {
    throw LLMSetupError("No " + provider_display_name(key.provider) + " key configured for this bot.");
  }
  if (key.provider == kProviderLocal && env_text("VEQ_LOCAL_LLM_BASE_URL").empty() && !runtime.is_ready()) {
    try {
      // Starting setup never yields a client in this call: success and failure both end in
      // LLMSetupError, so the caller has to ask again once the runtime reports ready.
      runtime.start(model_to_set_up(bot, runtime));
    } catch (const std::exception& error) {
      throw LLMSetupError(std::string("Local model not ready. Failed to start local setup: ") + error.what());
    }
    throw LLMSetupError("Local model not ready. Setup started; check Local setup status in the dashboard.");
  }
  auto client = build_llm_client(bot, key.key, runtime, bot.openai_model);
  return ReadyLLMClient{std::move(key.provider), std::move(key.key), std::move(client)};
}

std::string make_start_message_instruction(const Bot&) {
  return "Generate a short opening message to start a voice conversation. Keep it concise and end with a question.";
}

}  // namespace ombrix::llm
