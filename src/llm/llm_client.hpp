#pragma once
// The one interface every language-model client implements. All calls block
// and make one HTTP request; streams hand their items to a sink while the
// response arrives and end when the provider ends it. Clients are driven from
// worker threads; one call at a time per client.
#include "common/http_client.hpp"
#include "llm/types.hpp"

#include <atomic>
#include <string>
#include <vector>

namespace ombrix::llm {

class LLMClient {
 public:
  virtual ~LLMClient() = default;

  virtual const std::string& model() const = 0;
  // Exactly the body the client would send for these arguments. `tools` is a
  // Responses-style tool list; null or empty means none.
  virtual Json build_request_payload(const std::vector<Message>& messages, const Json& tools = Json(),
                                     bool stream = false) const = 0;
  virtual void stream_text(const std::vector<Message>& messages, const TextSink& sink) = 0;
  virtual void stream_text_or_tool(const std::vector<Message>& messages, const Json& tools,
                                   const StreamSink& sink) = 0;
  // The whole reply text, trimmed.
  virtual std::string complete_text(const std::vector<Message>& messages) = 0;
  // The reply to one user turn made of a text and an image URL (may be a data: URL), trimmed.
  virtual std::string complete_vision(const std::string& prompt, const std::string& image_url) = 0;

  // Time limits of the following calls.
  void set_limits(const HttpLimits& limits) { limits_ = limits; }
  // A flag that, once set, aborts the running call with an LLMError.
  void set_cancel_flag(const std::atomic<bool>* cancel) { cancel_ = cancel; }

 protected:
  // Generous defaults: replies of reasoning models can take minutes to start.
  HttpLimits limits_{std::chrono::milliseconds(10'000), std::chrono::milliseconds(300'000),
                     std::chrono::milliseconds(120'000)};
  const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace ombrix::llm
