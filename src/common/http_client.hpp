#pragma once
// Blocking HTTP client for worker threads (libcurl, one easy handle per
// request). Streamed bodies are handed over line by line, or as server-sent
// events, while they arrive. Only http and https are allowed, for redirects
// too; TLS peers are always verified.
#include "common/json.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct MultipartPart {
  std::string name;
  std::string data;
  std::string filename;      // empty: a plain form field
  std::string content_type;  // empty: libcurl's default
};

struct HttpLimits {
  std::chrono::milliseconds connect_timeout{10'000};
  // Whole transfer, for calls whose body is read at once; zero means none.
  std::chrono::milliseconds total_timeout{120'000};
  // Longest silence (no byte received) tolerated while streaming; zero means none.
  // Checked, like the cancel flag, each time libcurl reports progress, which it
  // does at least about once a second, so expiry can lag by up to a second.
  std::chrono::milliseconds idle_timeout{60'000};
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;              // extra headers; entries with an empty name are skipped
  std::string bearer_token;         // sent as `Authorization: Bearer ...` when non-empty
  std::string body;                 // raw body (see set_json_body)
  std::vector<MultipartPart> multipart;  // when non-empty, replaces `body`
  HttpLimits limits;
  int max_redirects = 5;            // zero: redirects are not followed
  // Checked while the transfer runs; setting it aborts the request with HttpError.
  const std::atomic<bool>* cancel = nullptr;

  // Sets the body to compact JSON and the matching Content-Type.
  void set_json_body(const Json& value);
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;
  std::string body;  // for streams: only the body of an error status (>= 400)
  std::string header(std::string_view name) const;  // first value, any case; empty when absent
};

enum class HttpFailure { status, transport, timeout, idle_timeout, cancelled, refused_scheme };

// A failed request. The text never contains the request's bearer token.
class HttpError : public std::runtime_error {
 public:
  HttpError(HttpFailure kind, long status, std::string message, std::string body = {});
  HttpFailure kind() const { return kind_; }
  long status() const { return status_; }            // 0 when no response status was received
  const std::string& body() const { return body_; }  // the response body of an error status
 private:
  HttpFailure kind_;
  long status_;
  std::string body_;
};

// `text` with every occurrence of `secret` replaced by "***". Error texts may
// quote what a server echoed back; a key must never travel further in them.
std::string redact_secret(std::string text, std::string_view secret);

// The provider's own explanation in an error body: `error.message` (or a string
// `error`, or `detail`/`message`) of a JSON body, else the trimmed body itself.
std::string provider_error_message(std::string_view body);

// Throws HttpError(status) when the status is 400 or above:
// "HTTP <status>: <provider message>".
void throw_for_status(const HttpResponse& response, std::string_view bearer_token = {});

// Sends the request and reads the whole body. Statuses of any value are
// returned; transport failures, time-outs and cancellation throw HttpError.
HttpResponse http_send(const HttpRequest& request);

// Sends the request and hands each body line (without its line ending) to
// `on_line` as soon as it has arrived; `on_line` returning false stops reading.
// A response with an error status (>= 400) is not streamed: its whole body is
// returned in `body` for the caller to report. Uses the idle time-out, not the
// total one.
HttpResponse http_stream_lines(const HttpRequest& request, const std::function<bool(std::string_view)>& on_line);

struct SseEvent {
  std::string event;  // empty when the event had no `event:` field
  std::string data;   // the `data:` lines joined with "\n"
};

// Assembles server-sent events from body lines.
class SseDecoder {
 public:
  // Returns true when this line (a blank one) completes an event, then in `out`.
  bool feed_line(std::string_view line, SseEvent& out);

 private:
  SseEvent pending_;
  bool has_data_ = false;
};

// As http_stream_lines, but hands over complete server-sent events.
HttpResponse http_stream_sse(const HttpRequest& request, const std::function<bool(const SseEvent&)>& on_event);

}  // namespace ombrix
