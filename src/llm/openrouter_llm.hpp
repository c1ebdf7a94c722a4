#pragma once
// The OpenRouter chat-completions client. Settings not given to the
// constructor come from OPENROUTER_API_KEY, OPENROUTER_BASE_URL,
// OPENROUTER_REFERER and OPENROUTER_TITLE.
#include "llm/chat_completions_client.hpp"

#include <optional>
#include <string>

namespace ombrix::llm {

struct OpenRouterOptions {
  std::optional<std::string> api_key;   // else OPENROUTER_API_KEY
  std::optional<std::string> base_url;  // else OPENROUTER_BASE_URL, else the public API base
  std::optional<std::string> referer;   // HTTP-Referer; else OPENROUTER_REFERER
  std::optional<std::string> title;     // X-Title; else OPENROUTER_TITLE
};

// The given base, else OPENROUTER_BASE_URL, else https://openrouter.ai/api/v1;
// trimmed and without trailing slashes.
std::string openrouter_base_url(const std::optional<std::string>& given = std::nullopt);
// `HTTP-Referer` and `X-Title`, each only when it has a value.
HttpHeaders openrouter_attribution_headers(const OpenRouterOptions& options = {});

class OpenRouterLLM : public ChatCompletionsClient {
 public:
  // Fails with "No OpenRouter API key found (set OPENROUTER_API_KEY or
  // configure a bot key)." when neither the options nor the environment have a key.
  explicit OpenRouterLLM(std::string_view model, const OpenRouterOptions& options = {});

  void stream_text_or_tool(const std::vector<Message>& messages, const Json& tools, const StreamSink& sink) override;
  std::string complete_vision(const std::string& prompt, const std::string& image_url) override;

 private:
  OpenRouterLLM(std::string_view model, const OpenRouterOptions& options, const std::string& api_key);
};

}  // namespace ombrix::llm
