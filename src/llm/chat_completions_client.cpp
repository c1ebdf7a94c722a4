/*
 * Sends chat messages to base_url + /chat/completions, either as one request or as a response
 * streamed line by line through a ChatStreamParser. request_for builds every request from one
 * payload. Every failure passes through fail or check_status, which throw LLMError with the label,
 * the status and api_key_ redacted from the text.
 */
#include "llm/chat_completions_client.hpp"

#include "llm/chat_completions_request.hpp"

namespace ombrix::llm {

namespace {

// The chat-completions providers answer within a minute or not at all.
constexpr std::chrono::milliseconds kTimeout{60'000};

}  // namespace

ChatCompletionsClient::ChatCompletionsClient(std::string label, std::string model, std::string base_url,
                                             HttpHeaders headers, std::string api_key)
    : label_(std::move(label)),
      model_(std::move(model)),
      base_url_(std::move(base_url)),
      headers_(std::move(headers)),
      api_key_(std::move(api_key)) {
  // All three limits get the same 60-second value.
  limits_ = HttpLimits{kTimeout, kTimeout, kTimeout};
}

Json ChatCompletionsClient::build_request_payload(const std::vector<Message>& messages, const Json& tools,
                                                  bool stream) const {
  return chat_completions_payload(model_, messages, tools, stream);
}

HttpRequest ChatCompletionsClient::request_for(const Json& payload) const {
  HttpRequest request;
  request.method = "POST";
  request.url = base_url_ + "/chat/completions";
  request.headers = headers_;
  request.body = dump_json(payload);
  request.limits = limits_;
  request.cancel = cancel_;
  return request;
}

void ChatCompletionsClient::fail(const HttpError& e) const {
  // Redaction keeps the API key out of transport error text; the HTTP status travels with the
  // error.
  throw LLMError(label_ + ": " + redact_secret(e.what(), api_key_), e.status());
}

void ChatCompletionsClient::check_status(const HttpResponse& response) const {
  // Statuses below 400 count as success; a 401 reads "<label> error 401: <body>".
  if (response.status < 400) return;
  throw LLMError(label_ + " error " + std::to_string(response.status) + ": " + redact_secret(response.body, api_key_),
                 response.status);
}

bool ChatCompletionsClient::stream(const std::vector<Message>& messages, const Json& tools, ChatStreamParser& parser,
                                   const std::function<bool(std::string&&)>& on_text) {
  const HttpRequest request = request_for(build_request_payload(messages, tools, true));
  // stopped is set only when on_text refuses text; when the parser itself ends the stream, the
  // result is still true.
  bool stopped = false;
  HttpResponse response;
  try {
    std::string text;
    response = http_stream_lines(request, [&](std::string_view line) {
      text.clear();
      const bool go_on = parser.feed_line(line, text);
      if (!text.empty() && !on_text(std::move(text))) {
        stopped = true;
        return false;
      }
      return go_on;
    });
  } catch (const HttpError& e) {
    fail(e);
  }
  check_status(response);
  return !stopped;
}

bool ChatCompletionsClient::emit_tool_calls(const ChatStreamParser& parser, const StreamSink& sink) {
  // Stops at the first call the sink refuses and returns false; returns true when all calls are
  // taken or there are none.
  for (auto& call : parser.tool_calls()) {
    if (!sink(std::move(call))) return false;
  }
  return true;
}

void ChatCompletionsClient::stream_text(const std::vector<Message>& messages, const TextSink& sink) {
  ChatStreamParser parser;
  // No tools are sent, and the result of stream is dropped, so a sink that stops early simply ends
  // the call.
  stream(messages, Json(), parser, [&](std::string&& text) { return sink(text); });
}

std::string ChatCompletionsClient::complete_text(const std::vector<Message>& messages) {
  HttpResponse response;
  try {
    response = http_send(request_for(build_request_payload(messages)));
  } catch (const HttpError& e) {
    fail(e);
  }
  check_status(response);
  const auto doc = parse_json(response.body);
  // A body that is not JSON gives an empty string rather than an error.
  return doc ? chat_completion_text(*doc) : std::string();
}

}  // namespace ombrix::llm
