#pragma once
// Turning a bot into a ready language-model client for its provider.
#include "config/settings.hpp"
#include "llm/llm_client.hpp"
#include "local_runtime/local_runtime.hpp"
#include "store/engine.hpp"
#include "store/records.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace ombrix::llm {

inline constexpr const char* kDefaultModel = "o4-mini";

// A bot that cannot talk yet; the text is meant for the user.
class LLMSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// OpenAI, OpenRouter or the local runtime's OpenAI-compatible server. The local
// server is `VEQ_LOCAL_LLM_BASE_URL`, else the runtime's port; without either
// LLMSetupError "Local runtime not ready.".
std::unique_ptr<LLMClient> build_llm_client(const Bot& bot, const std::string& api_key, LocalRuntime& runtime,
                                            const std::optional<std::string>& model_override = std::nullopt);

struct ReadyLLMClient {
  std::string provider;
  std::string key;
  std::unique_ptr<LLMClient> client;
};

// The bot's client, or LLMSetupError with what the user has to do: configure a
// key, or wait for the local model (whose setup this starts when needed).
ReadyLLMClient require_llm_client(UnitOfWork& work, const Settings& settings, const Bot& bot, LocalRuntime& runtime);

// The user instruction that asks the model for a greeting.
std::string make_start_message_instruction(const Bot& bot);

}  // namespace ombrix::llm
