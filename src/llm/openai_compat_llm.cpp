/*
 * Builds the client for an OpenAI-compatible chat-completions server by normalising its base URL
 * and headers. It adds a streaming mode that recovers tool calls that local models write as plain
 * text. Vision requests are not supported.
 */
#include "llm/openai_compat_llm.hpp"

#include "common/text.hpp"
#include "common/time.hpp"
#include "llm/text_tool_calls.hpp"

namespace ombrix::llm {

namespace {

HttpHeaders local_headers(std::string_view api_key, const HttpHeaders& extra) {
  HttpHeaders headers = {{"Content-Type", "application/json"}};
  if (!api_key.empty()) headers.emplace_back("Authorization", "Bearer " + std::string(api_key));
  for (const auto& [name, value] : extra) {
    if (!name.empty() && !value.empty()) headers.emplace_back(name, value);
  }
  return headers;
}

}  // namespace

std::string local_llm_base_url(std::string_view base) {
  std::string url = utf8_trim(base);
  if (url.empty()) throw LLMError("No base_url provided for local LLM.");
  if (url.back() == '/') url.pop_back();
  if (!url.ends_with("/v1")) url += "/v1";
  return url;
}

OpenAICompatLLM::OpenAICompatLLM(std::string_view model, std::string_view base_url, std::string_view api_key,
                                 const HttpHeaders& extra_headers)
    : ChatCompletionsClient("Local LLM", utf8_trim(model), local_llm_base_url(base_url),
                            local_headers(api_key, extra_headers), std::string(api_key)) {}

void OpenAICompatLLM::stream_text_or_tool(const std::vector<Message>& messages, const Json& tools,
                                          const StreamSink& sink) {
  ChatStreamParser parser;
  if (!tools.is_array() || tools.empty()) {
    // Without tools, text goes straight to the sink. Assembled calls are emitted only when the
    // sink never stopped the stream.
    if (stream(messages, tools, parser, [&](std::string&& text) { return sink(TextDelta{std::move(text)}); })) {
      emit_tool_calls(parser, sink);
    }
    return;
  }

  // With tools the text may turn out to be a call written as text, which must
  // not reach the user as a reply: hold it back until the stream has ended.
  std::string held;
  std::optional<double> first_text_ts;
  stream(messages, tools, parser, [&](std::string&& text) {
    if (!first_text_ts) first_text_ts = unix_seconds_now();
    held += text;
    return true;
  });
  // Structured calls take precedence: any held text is dropped when the stream carried tool-call
  // fields.
  if (parser.has_tool_calls()) {
    emit_tool_calls(parser, sink);
    return;
  }
  std::string text = utf8_trim(held);
  if (auto call = parse_text_tool_call(text)) {
    // The call's first event time is when its first text fragment arrived.
    call->first_event_ts = first_text_ts;
    sink(std::move(*call));
  } else if (!text.empty()) {
    // Text that is not a call reaches the sink as one trimmed fragment after the stream ends.
    sink(TextDelta{std::move(text)});
  }
}

std::string OpenAICompatLLM::complete_vision(const std::string&, const std::string&) {
  throw LLMError("Vision requests are not implemented for the local LLM client.");
}

}  // namespace ombrix::llm
