#pragma once
// The OpenAI Responses-API client. Requests go to `<base>/responses`, where the
// base is OPENAI_BASE_URL (the convention of OpenAI's own client libraries),
// by default https://api.openai.com/v1.
#include "common/environment.hpp"
#include "llm/llm_client.hpp"

#include <optional>
#include <string>

namespace ombrix::llm {

// Responses input items: one per message with content, assistant text as
// `output_text`, everything else as `input_text`.
Json responses_input_items(const std::vector<Message>& messages);

// The concatenated `output_text` parts of the `message` items of a
// non-streamed Responses body, trimmed.
std::string responses_output_text(const Json& response);

class OpenAILLM : public LLMClient {
 public:
  // The key is `api_key`, else OPENAI_API_KEY; with neither construction fails.
  explicit OpenAILLM(std::string model, std::optional<std::string> api_key = std::nullopt);

  const std::string& model() const override { return model_; }
  Json build_request_payload(const std::vector<Message>& messages, const Json& tools = Json(),
                             bool stream = false) const override;
  void stream_text(const std::vector<Message>& messages, const TextSink& sink) override;
  void stream_text_or_tool(const std::vector<Message>& messages, const Json& tools, const StreamSink& sink) override;
  std::string complete_text(const std::vector<Message>& messages) override;
  std::string complete_vision(const std::string& prompt, const std::string& image_url) override;

  const std::string& base_url() const { return base_url_; }

 private:
  HttpRequest request_for(const Json& payload) const;
  Json send(const Json& payload);
  // Streams the payload's events, parsed, to `on_event`; false from it stops.
  void stream_events(const Json& payload, const std::function<bool(const Json&)>& on_event);

  std::string model_;
  std::string api_key_;
  std::string base_url_;
};

}  // namespace ombrix::llm
