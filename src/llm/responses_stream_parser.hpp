#pragma once
// Turns the events of a streamed Responses-API reply into stream items: text
// deltas, completed function calls and new web citations. Stateful: one parser
// per stream. Kept free of HTTP so it can be fed event lists directly.
#include "llm/types.hpp"

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace ombrix::llm {

// Citation objects of the `url_citation` entries of an annotation list.
std::vector<Citation> citations_from_annotations(const Json& annotations);
// Citations of an output item: a message's output_text parts, or an output_text item itself.
std::vector<Citation> citations_from_item(const Json& item);

// Throws LLMError with the provider's message when the event is `error` or
// `response.failed`; a stream that failed must not look like a short reply.
void throw_if_stream_error(const Json& event);

class ResponsesStreamParser {
 public:
  // `tools` as passed to the request; `now` gives wall-clock seconds.
  explicit ResponsesStreamParser(const Json& tools, std::function<double()> now = nullptr);

  // Appends the items this event yields to `out`. Throws LLMError on error events.
  void feed(const Json& event, std::vector<StreamItem>& out);

 private:
  void take_item_call(const Json& item);
  void emit_new_citations(std::vector<Citation> candidates, std::vector<StreamItem>& out);
  double now() const;

  std::function<double()> now_;
  std::string name_hint_;
  std::string pending_name_;
  std::vector<std::string> pending_fragments_;
  std::optional<double> first_event_ts_;
  std::set<Citation> emitted_;
};

}  // namespace ombrix::llm
