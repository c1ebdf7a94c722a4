#pragma once
// What the chat-completions clients share: `POST <base>/chat/completions` with
// fixed headers, error statuses reported as "<label> error <status>: <body>",
// and the stream parsed into text fragments and assembled tool calls.
#include "llm/chat_stream_parser.hpp"
#include "llm/llm_client.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::llm {

class ChatCompletionsClient : public LLMClient {
 public:
  const std::string& model() const override { return model_; }
  Json build_request_payload(const std::vector<Message>& messages, const Json& tools = Json(),
                             bool stream = false) const override;
  void stream_text(const std::vector<Message>& messages, const TextSink& sink) override;
  std::string complete_text(const std::vector<Message>& messages) override;

  const std::string& base_url() const { return base_url_; }
  const HttpHeaders& headers() const { return headers_; }

 protected:
  // `label` names the provider in error texts ("Local LLM", "OpenRouter").
  ChatCompletionsClient(std::string label, std::string model, std::string base_url, HttpHeaders headers,
                        std::string api_key);

  // Streams the request for these arguments. Text fragments go to `on_text`
  // as they arrive (false from it stops the stream); the parser is returned
  // to the caller for the assembled tool calls. Returns false when stopped.
  bool stream(const std::vector<Message>& messages, const Json& tools, ChatStreamParser& parser,
              const std::function<bool(std::string&&)>& on_text);
  // Hands the parser's assembled calls to `sink`; false when it stopped.
  static bool emit_tool_calls(const ChatStreamParser& parser, const StreamSink& sink);

 private:
  HttpRequest request_for(const Json& payload) const;
  [[noreturn]] void fail(const HttpError& e) const;
  void check_status(const HttpResponse& response) const;

  std::string label_;
  std::string model_;
  std::string base_url_;
  HttpHeaders headers_;
  std::string api_key_;  // only for keeping it out of error texts
};

}  // namespace ombrix::llm
