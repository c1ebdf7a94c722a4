/*
 * Implements the model client over OpenAI's Responses API: messages become input items and
 * requests go to `<base>/responses`. Replies are either read whole through send or streamed as
 * server-sent events through stream_events. Both paths turn HTTP failures into LLMErrors prefixed
 * "OpenAI: " with the status kept, and the streaming path also strips the key from error texts.
 * stream_text forwards only text deltas, while stream_text_or_tool passes every event through a
 * ResponsesStreamParser built from the tools.
 */
#include "llm/openai_llm.hpp"

#include "common/environment.hpp"
#include "common/text.hpp"
#include "llm/responses_stream_parser.hpp"

namespace ombrix::llm {

namespace {

bool has_tools(const Json& tools) { return tools.is_array() && !tools.empty(); }

// Transport failures and error statuses as LLMErrors with the provider's words.
[[noreturn]] void rethrow_http(const HttpError& e) { throw LLMError(std::string("OpenAI: ") + e.what(), e.status()); }

}  // namespace

Json responses_input_items(const std::vector<Message>& messages) {
  Json items = Json::array();
  for (const auto& m : messages) {
    if (m.content.empty()) continue;
    // Every role other than "assistant" is sent as input_text.
    const char* type = m.role == "assistant" ? "output_text" : "input_text";
    items.push_back({{"role", m.role}, {"content", Json::array({{{"type", type}, {"text", m.content}}})}});
  }
  return items;
}

std::string responses_output_text(const Json& response) {
  std::string text;
  const auto output = response.is_object() ? response.find("output") : response.end();
  if (!response.is_object() || output == response.end() || !output->is_array()) return text;
  for (const auto& item : *output) {
    // Text from every message item is joined with no separator and trimmed once at the end. Items
    // of other types and parts other than output_text are skipped.
    if (!item.is_object() || item.value("type", Json()) != "message") continue;
    const auto content = item.find("content");
    if (content == item.end() || !content->is_array()) continue;
    for (const auto& part : *content) {
      if (!part.is_object() || part.value("type", Json()) != "output_text") continue;
      if (const auto t = part.find("text"); t != part.end() && t->is_string()) text += t->get<std::string>();
    }
  }
  return utf8_trim(text);
}

OpenAILLM::OpenAILLM(std::string model, std::optional<std::string> api_key)
    : model_(std::move(model)), base_url_(openai_base_url()) {
  // An empty explicit key counts as none, so the environment variable is consulted.
  api_key_ = api_key && !api_key->empty() ? *api_key : env_text("OPENAI_API_KEY");
  if (api_key_.empty()) throw LLMError("No OpenAI API key found (set OPENAI_API_KEY or configure a bot key).");
}

Json OpenAILLM::build_request_payload(const std::vector<Message>& messages, const Json& tools, bool stream) const {
  Json payload = {{"model", model_}, {"input", responses_input_items(messages)}};
  // Tools are passed through unchanged, since this API takes Responses-style definitions directly.
  if (has_tools(tools)) payload["tools"] = tools;
  if (stream) payload["stream"] = true;
  return payload;
}

HttpRequest OpenAILLM::request_for(const Json& payload) const {
  HttpRequest request;
  request.method = "POST";
  request.url = base_url_ + "/responses";
  request.bearer_token = api_key_;
  request.set_json_body(payload);
  request.limits = limits_;
  request.cancel = cancel_;
  return request;
}

Json OpenAILLM::send(const Json& payload) {
  HttpResponse response;
  try {
    response = http_send(request_for(payload));
    throw_for_status(response, api_key_);
  } catch (const HttpError& e) {
    rethrow_http(e);
  }
  auto doc = parse_json(response.body);
  // A successful status with a body that is not a JSON object still fails, carrying that status.
  if (!doc || !doc->is_object()) throw LLMError("OpenAI: the response is not a JSON object", response.status);
  return std::move(*doc);
}

void OpenAILLM::stream_events(const Json& payload, const std::function<bool(const Json&)>& on_event) {
  const HttpRequest request = request_for(payload);
  try {
    const HttpResponse response = http_stream_sse(request, [&](const SseEvent& sse) {
      // A `[DONE]` marker is skipped without stopping the stream; an event that is not JSON aborts
      // the stream with an LLMError.
      if (sse.data == "[DONE]") return true;
      const auto event = parse_json(sse.data);
      if (!event) throw LLMError("OpenAI: the stream sent an event that is not JSON");
      return on_event(*event);
    });
    throw_for_status(response, api_key_);
  } catch (const HttpError& e) {
    rethrow_http(e);
  } catch (const LLMError& e) {
    // LLMErrors from parsing or from the callback are rethrown with the key removed from their
    // text and their status kept.
    throw LLMError(redact_secret(e.what(), api_key_), e.status());  // a provider may quote the key
  }
}

void OpenAILLM::stream_text(const std::vector<Message>& messages, const TextSink& sink) {
  stream_events(build_request_payload(messages, Json(), true), [&](const Json& event) {
    if (event.value("type", Json()) != "response.output_text.delta") {
      // Events of other types are checked by throw_if_stream_error and otherwise skipped without
      // reaching the sink.
      throw_if_stream_error(event);
      return true;
    }
    const auto delta = event.find("delta");
    if (delta == event.end() || !delta->is_string() || delta->get_ref<const std::string&>().empty()) return true;
    return sink(delta->get_ref<const std::string&>());
  });
}

void OpenAILLM::stream_text_or_tool(const std::vector<Message>& messages, const Json& tools, const StreamSink& sink) {
  ResponsesStreamParser parser(tools);
  std::vector<StreamItem> items;
  stream_events(build_request_payload(messages, tools, true), [&](const Json& event) {
    // The item buffer is reused across events and cleared first, so each event's items are
    // delivered once. A false from the sink stops the stream.
    items.clear();
    parser.feed(event, items);
    for (auto& item : items) {
      if (!sink(std::move(item))) return false;
    }
    return true;
  });
}

std::string OpenAILLM::complete_text(const std::vector<Message>& messages) {
  return responses_output_text(send(build_request_payload(messages)));
}

std::string OpenAILLM::complete_vision(const std::string& prompt, const std::string& image_url) {
  // The vision request builds its own payload: one user turn with the text part before the image
  // part, no tools and no streaming.
  const Json content = Json::array({{{"type", "input_text"}, {"text", prompt}},
                                    {{"type", "input_image"}, {"image_url", image_url}}});
  const Json payload = {{"model", model_}, {"input", Json::array({{{"role", "user"}, {"content", content}}})}};
  return responses_output_text(send(payload));
}

}  // namespace ombrix::llm
