#pragma once
// The client of an OpenAI-compatible chat-completions server, such as the
// local model runtime. Local models often write a tool call as text instead of
// using the tool-call fields, so with tools the reply text is held back until
// the stream ends and then read as a possible call.
#include "llm/chat_completions_client.hpp"

#include <optional>
#include <string>

namespace ombrix::llm {

// The base trimmed, one trailing `/` removed, `/v1` appended unless present.
// An empty base fails with "No base_url provided for local LLM.".
std::string local_llm_base_url(std::string_view base);

class OpenAICompatLLM : public ChatCompletionsClient {
 public:
  // `api_key` is sent as a bearer token only when non-empty; extra headers are
  // sent when both name and value are non-empty.
  OpenAICompatLLM(std::string_view model, std::string_view base_url, std::string_view api_key = {},
                  const HttpHeaders& extra_headers = {});

  void stream_text_or_tool(const std::vector<Message>& messages, const Json& tools, const StreamSink& sink) override;
  std::string complete_vision(const std::string& prompt, const std::string& image_url) override;
};

}  // namespace ombrix::llm
