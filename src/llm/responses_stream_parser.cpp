/*
 * Converts Responses-API stream events into stream items, holding per-stream state between feed
 * calls. Text deltas pass straight through. Function-call arguments build up as fragments, or
 * arrive whole on item or done events, until a done event emits one ToolCall and clears the
 * pending state. Citations from text-done and output-item events are filtered through the set of
 * those already emitted, so each appears once per stream. Events of any other type are checked for
 * errors and otherwise ignored.
 */
#include "llm/responses_stream_parser.hpp"

#include "common/time.hpp"

namespace ombrix::llm {

namespace {

// Non-empty text at `key`, else empty.
std::string text_at(const Json& obj, const char* key) {
  if (!obj.is_object()) return {};
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<long long> integer_at(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<long long>();
}

}  // namespace

std::vector<Citation> citations_from_annotations(const Json& annotations) {
  std::vector<Citation> out;
  if (!annotations.is_array()) return out;
  for (const auto& entry : annotations) {
    // Entries of other types, and url_citation entries without a url, are skipped. Title and
    // indices are kept only when they are a string or an integer, so a fractional index becomes
    // absent.
    if (!entry.is_object() || text_at(entry, "type") != "url_citation") continue;
    Citation c;
    c.url = text_at(entry, "url");
    if (c.url.empty()) continue;
    if (const auto t = entry.find("title"); t != entry.end() && t->is_string()) c.title = t->get<std::string>();
    c.start_index = integer_at(entry, "start_index");
    c.end_index = integer_at(entry, "end_index");
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<Citation> citations_from_item(const Json& item) {
  std::vector<Citation> out;
  if (!item.is_object()) return out;
  const std::string type = text_at(item, "type");
  // An output_text item is read directly, a message reads only its output_text content parts, and
  // any other item type yields nothing.
  if (type == "output_text") return citations_from_annotations(item.value("annotations", Json()));
  if (type != "message") return out;
  const auto content = item.find("content");
  if (content == item.end() || !content->is_array()) return out;
  for (const auto& part : *content) {
    if (text_at(part, "type") != "output_text") continue;
    auto found = citations_from_annotations(part.value("annotations", Json()));
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return out;
}

void throw_if_stream_error(const Json& event) {
  const std::string type = text_at(event, "type");
  std::string message;
  if (type == "error") {
    // Older streams put the message on the event, newer ones in an `error` object.
    message = text_at(event, "message");
    if (message.empty()) message = text_at(event.value("error", Json()), "message");
  } else if (type == "response.failed") {
    message = text_at(event.value("response", Json()).value("error", Json()), "message");
  } else {
    return;
  }
  // With no message in either place, the error is still thrown, with a generic text.
  throw LLMError("OpenAI: " + (message.empty() ? std::string("the response failed") : message));
}

ResponsesStreamParser::ResponsesStreamParser(const Json& tools, std::function<double()> now) : now_(std::move(now)) {
  if (tools.is_array()) {
    std::vector<std::string> names;
    for (const auto& tool : tools) {
      if (auto name = text_at(tool, "name"); !name.empty()) names.push_back(std::move(name));
    }
    // The hint is set only when exactly one tool has a name. With two named tools there is no
    // hint, and calls without a name fall back to "set_metadata".
    if (names.size() == 1) name_hint_ = names.front();
  }
}

double ResponsesStreamParser::now() const { return now_ ? now_() : unix_seconds_now(); }

void ResponsesStreamParser::emit_new_citations(std::vector<Citation> candidates, std::vector<StreamItem>& out) {
  CitationEvent event;
  for (auto& c : candidates) {
    // Citations compare on all four fields, so the same URL at different indices counts as new,
    // while one seen in both output_text.done and output_item.done is emitted once.
    if (emitted_.insert(c).second) event.citations.push_back(std::move(c));
  }
  if (!event.citations.empty()) out.emplace_back(std::move(event));
}

void ResponsesStreamParser::take_item_call(const Json& item) {
  const std::string type = text_at(item, "type");
  if (type != "function_call" && type != "tool_call") return;
  if (auto name = text_at(item, "name"); !name.empty()) pending_name_ = std::move(name);
  if (auto arguments = text_at(item, "arguments"); !arguments.empty()) {
    // Full arguments on the item replace any fragments collected so far; an item without arguments
    // leaves them untouched.
    pending_fragments_.assign(1, std::move(arguments));
  }
}

void ResponsesStreamParser::feed(const Json& event, std::vector<StreamItem>& out) {
  if (!event.is_object()) return;
  const std::string type = text_at(event, "type");
  if (type == "response.output_text.delta") {
    if (auto delta = text_at(event, "delta"); !delta.empty()) out.emplace_back(TextDelta{std::move(delta)});
  } else if (type == "response.output_text.done") {
    emit_new_citations(citations_from_annotations(event.value("annotations", Json())), out);
  } else if (type == "response.function_call_arguments.delta") {
    if (auto delta = text_at(event, "delta"); !delta.empty()) {
      // The first non-empty fragment sets the time reported as the call's first_event_ts.
      if (!first_event_ts_) first_event_ts_ = now();
      pending_fragments_.push_back(std::move(delta));
    }
  } else if (type == "response.function_call_arguments.done") {
    if (auto name = text_at(event, "name"); !name.empty()) pending_name_ = std::move(name);
    std::string arguments = text_at(event, "arguments");
    // The done event's own arguments win over the joined fragments.
    if (arguments.empty()) {
      for (const auto& fragment : pending_fragments_) arguments += fragment;
    }
    if (!first_event_ts_) first_event_ts_ = now();
    if (arguments.empty()) return;  // nothing to call yet; keep what we have
    // The name is taken from the pending name, then the single-tool hint, then "set_metadata".
    std::string name = !pending_name_.empty() ? pending_name_ : !name_hint_.empty() ? name_hint_ : "set_metadata";
    out.emplace_back(ToolCall{std::move(name), std::move(arguments), first_event_ts_});
    // Clearing all pending state lets the next call in the same stream start fresh.
    pending_name_.clear();
    pending_fragments_.clear();
    first_event_ts_.reset();
  } else if (type == "response.output_item.added" || type == "response.output_item.done") {
    static const Json no_item;
    // A missing item becomes a null Json, which take_item_call and citations_from_item both treat
    // as yielding nothing.
    const Json& item = event.contains("item") ? event["item"] : no_item;
    take_item_call(item);
    emit_new_citations(citations_from_item(item), out);
  } else {
    throw_if_stream_error(event);
  }
}

}  // namespace ombrix::llm
