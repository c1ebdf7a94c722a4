/*
 * Builds OpenRouter clients on top of the shared chat-completions client, taking the key, base URL
 * and attribution headers from the constructor options or else the environment. A given option
 * counts only when it has text after trimming, so a blank option falls through to the environment.
 * The public constructor resolves the key first and delegates to the private one, which passes
 * that same key to the base class twice: inside the bearer header and directly. Streaming forwards
 * text as it arrives and emits the collected tool calls only after the stream reports success.
 */
#include "llm/openrouter_llm.hpp"

#include "common/environment.hpp"
#include "common/text.hpp"

namespace ombrix::llm {

namespace {

// The given value when it has any text, else the environment's.
std::string given_or_env(const std::optional<std::string>& given, const char* env) {
  if (given) {
    std::string value = utf8_trim(*given);
    if (!value.empty()) return value;
  }
  return env_text(env);
}

std::string openrouter_key(const OpenRouterOptions& options) {
  std::string key = given_or_env(options.api_key, "OPENROUTER_API_KEY");
  if (key.empty()) throw LLMError("No OpenRouter API key found (set OPENROUTER_API_KEY or configure a bot key).");
  return key;
}

HttpHeaders openrouter_headers(const std::string& key, const OpenRouterOptions& options) {
  HttpHeaders headers = {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}};
  for (auto& header : openrouter_attribution_headers(options)) headers.push_back(std::move(header));
  return headers;
}

}  // namespace

HttpHeaders openrouter_attribution_headers(const OpenRouterOptions& options) {
  HttpHeaders headers;
  if (std::string referer = given_or_env(options.referer, "OPENROUTER_REFERER"); !referer.empty()) {
    headers.emplace_back("HTTP-Referer", std::move(referer));
  }
  if (std::string title = given_or_env(options.title, "OPENROUTER_TITLE"); !title.empty()) {
    headers.emplace_back("X-Title", std::move(title));
  }
  return headers;
}

std::string openrouter_base_url(const std::optional<std::string>& given) {
  std::string base = given_or_env(given, "OPENROUTER_BASE_URL");
  if (base.empty()) base = "https://openrouter.ai/api/v1";
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

OpenRouterLLM::OpenRouterLLM(std::string_view model, const OpenRouterOptions& options)
    : OpenRouterLLM(model, options, openrouter_key(options)) {}

OpenRouterLLM::OpenRouterLLM(std::string_view model, const OpenRouterOptions& options, const std::string& api_key)
    : ChatCompletionsClient("OpenRouter", utf8_trim(model), openrouter_base_url(options.base_url),
                            openrouter_headers(api_key, options), api_key) {}

void OpenRouterLLM::stream_text_or_tool(const std::vector<Message>& messages, const Json& tools,
                                        const StreamSink& sink) {
  ChatStreamParser parser;
  // Tool calls are complete only once the stream has ended, so they follow the text.
  if (stream(messages, tools, parser, [&](std::string&& text) { return sink(TextDelta{std::move(text)}); })) {
    emit_tool_calls(parser, sink);
  }
}

std::string OpenRouterLLM::complete_vision(const std::string&, const std::string&) {
  throw LLMError("Vision requests are not implemented for OpenRouter in this client.");
}

}  // namespace ombrix::llm
