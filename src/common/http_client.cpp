/*
 * Wraps libcurl for one-shot requests and for streamed responses, handed out line by line or as
 * Server-Sent Events. Every public send goes through perform. It refuses non-HTTP schemes, creates
 * a fresh handle owned by CurlHandles, and wires three callbacks to one Transfer, which gathers
 * the status, headers and body and carries the cancel, idle-timeout and caller-stop state. Once
 * curl_easy_perform returns, perform turns that state and curl's code into either a response or an
 * HttpError of a specific kind, with the bearer token redacted. perform never raises for an HTTP
 * status; throw_for_status does that on request.
 */
#include "common/http_client.hpp"

#include "common/text.hpp"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>

namespace ombrix {

namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init must run before any handle exists and is not thread-safe, so call_once runs it
// exactly once across threads.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The scheme is checked case-insensitively before any curl work. Options at 904-905 also limit
// libcurl, including its redirects, to http and https.
bool has_allowed_scheme(std::string_view url) {
  return istarts_with(url, "http://") || istarts_with(url, "https://");
}

// One Transfer per request lives on perform's stack and is shared by all three callbacks for the
// duration of curl_easy_perform.
struct Transfer {
  CURL* curl = nullptr;
  bool streaming = false;
  const std::function<bool(std::string_view)>* on_line = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::chrono::milliseconds idle_timeout{0};
  Clock::time_point last_activity = Clock::now();

  HttpResponse response;
  bool status_known = false;
  bool deliver_lines = false;  // streaming and the status is not an error
  std::string partial_line;
  bool stopped_by_caller = false;
  bool cancelled = false;
  bool idle_expired = false;
  std::exception_ptr callback_error;

  // Hands every complete line of `chunk` to the caller; false stops the transfer.
  bool deliver(std::string_view chunk) {
    // A line split across chunks waits in partial_line until the next chunk completes it. For
    // example, chunks "da" and "ta: x\nnext" deliver "data: x" and leave "next" pending. A
    // trailing CR is removed so CRLF and LF lines look the same. line may point into partial_line,
    // so partial_line is cleared only after on_line returns.
    std::size_t start = 0;
    while (true) {
      const auto newline = chunk.find('\n', start);
      if (newline == std::string_view::npos) break;
      std::string_view line = chunk.substr(start, newline - start);
      start = newline + 1;
      if (!partial_line.empty()) {
        partial_line.append(line);
        line = partial_line;
      }
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const bool go_on = (*on_line)(line);
      partial_line.clear();
      if (!go_on) return false;
    }
    partial_line.append(chunk.substr(start));
    return true;
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  t.last_activity = Clock::now();
  // The status is read on the first body byte, when the headers are complete. In streaming mode an
  // error status (400 or above) sends the body into response.body instead of to on_line, where
  // throw_for_status can later read it.
  if (!t.status_known) {
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.response.status);
    t.status_known = true;
    t.deliver_lines = t.streaming && t.response.status < 400;
  }
  if (!t.deliver_lines) {
    t.response.body.append(data, n);
    return n;
  }
  try {
    if (!t.deliver(std::string_view(data, n))) {
      t.stopped_by_caller = true;
      return 0;  // any other count makes libcurl end the transfer
    }
  } catch (...) {
    t.callback_error = std::current_exception();
    return 0;
  }
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  t.last_activity = Clock::now();
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t.response.headers.clear();  // a new response (after a redirect or a 100 Continue)
    return n;
  }
  // Lines without a colon, such as the blank line that ends the headers, are skipped.
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t.response.headers.emplace_back(trim_ascii(line.substr(0, colon)), trim_ascii(line.substr(colon + 1)));
  }
  return n;
}

// libcurl calls this periodically because NOPROGRESS is set to 0. Returning 1 aborts the transfer
// with CURLE_ABORTED_BY_CALLBACK, and the flag set here tells perform which error to raise. The
// idle check applies only to streams; last_activity is refreshed by the body and header callbacks.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.cancel && t.cancel->load(std::memory_order_relaxed)) {
    t.cancelled = true;
    return 1;
  }
  if (t.streaming && t.idle_timeout.count() > 0 && Clock::now() - t.last_activity > t.idle_timeout) {
    t.idle_expired = true;
    return 1;
  }
  return 0;
}

// Frees the MIME form, the header list and the handle on every exit from perform, including
// throws.
struct CurlHandles {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  ~CurlHandles() {
    if (mime) curl_mime_free(mime);
    if (headers) curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }
};

HttpResponse perform(const HttpRequest& request, bool streaming, const std::function<bool(std::string_view)>* on_line) {
  if (!has_allowed_scheme(request.url)) {
    throw HttpError(HttpFailure::refused_scheme, 0, "only http and https URLs are allowed");
  }
  ensure_curl_initialised();
  CurlHandles h;
  if (!h.curl) throw HttpError(HttpFailure::transport, 0, "could not create an HTTP handle");
  CURL* curl = h.curl;

  Transfer t;
  t.curl = curl;
  t.streaming = streaming;
  t.on_line = on_line;
  t.cancel = request.cancel;
  t.idle_timeout = request.limits.idle_timeout;

  // libcurl's detailed message lands in this buffer; at 979 it is preferred over
  // curl_easy_strerror.
  char error_buffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which is needed when other threads are
  // running.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect_timeout.count()));
  // A stream may legitimately run long, so it gets no total timeout and is bounded only by
  // idle_timeout. A value of 0 means no limit.
  if (!streaming && request.limits.total_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limits.total_timeout.count()));
  }
  // With max_redirects at 0, redirects are not followed and the 3xx response is returned as it is.
  if (request.max_redirects > 0) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  }

  // Headers with an empty name are dropped, and the Authorization header is appended after the
  // caller's own headers.
  for (const auto& [name, value] : request.headers) {
    if (name.empty()) continue;
    h.headers = curl_slist_append(h.headers, (name + ": " + value).c_str());
  }
  if (!request.bearer_token.empty()) {
    h.headers = curl_slist_append(h.headers, ("Authorization: Bearer " + request.bearer_token).c_str());
  }
  // Without this libcurl waits for a "100 Continue" before sending larger bodies.
  h.headers = curl_slist_append(h.headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, h.headers);

  // A multipart form takes precedence over body. MIMEPOST implies POST, so any other method is set
  // through CUSTOMREQUEST. Any method other than GET and HEAD sends body with an explicit size,
  // which also allows NUL bytes.
  if (!request.multipart.empty()) {
    h.mime = curl_mime_init(curl);
    for (const auto& part : request.multipart) {
      curl_mimepart* p = curl_mime_addpart(h.mime);
      curl_mime_name(p, part.name.c_str());
      curl_mime_data(p, part.data.data(), part.data.size());
      if (!part.filename.empty()) curl_mime_filename(p, part.filename.c_str());
      if (!part.content_type.empty()) curl_mime_type(p, part.content_type.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, h.mime);
    if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(curl);
  // An exception from a callback wins over whatever code curl returned.
  if (t.callback_error) std::rethrow_exception(t.callback_error);
  // No body byte arrived, as with HEAD, an empty body or an early failure, so the status is read
  // here; it stays 0 if no response came.
  if (!t.status_known) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.response.status);

  const auto& secret = request.bearer_token;
  // A write error that the caller caused by returning false counts as success. The last
  // unterminated line is flushed only when the stream ended on its own.
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.stopped_by_caller)) {
    if (t.deliver_lines && !t.stopped_by_caller && !t.partial_line.empty()) {
      std::string last = std::move(t.partial_line);
      if (last.back() == '\r') last.pop_back();
      (*on_line)(last);
    }
    return std::move(t.response);
  }
  // The flags from on_progress tell cancellation apart from an idle timeout. The status may be 0
  // if the abort came before any response.
  if (code == CURLE_ABORTED_BY_CALLBACK && t.cancelled) {
    throw HttpError(HttpFailure::cancelled, t.response.status, "request cancelled");
  }
  if (code == CURLE_ABORTED_BY_CALLBACK && t.idle_expired) {
    throw HttpError(HttpFailure::idle_timeout, t.response.status,
                    "no data received for " + std::to_string(request.limits.idle_timeout.count()) + " ms");
  }
  const std::string detail = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
  if (code == CURLE_OPERATION_TIMEDOUT) {
    throw HttpError(HttpFailure::timeout, t.response.status, redact_secret("request timed out: " + detail, secret));
  }
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    throw HttpError(HttpFailure::refused_scheme, 0, redact_secret("protocol refused: " + detail, secret));
  }
  throw HttpError(HttpFailure::transport, t.response.status, redact_secret("request failed: " + detail, secret));
}

}  // namespace

std::string redact_secret(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  // The search resumes just past the inserted "***", so it cannot match its own replacement. For
  // example, "key abc abc" with secret "abc" becomes "key *** ***". An empty secret returns the
  // text unchanged.
  for (auto pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3)) {
    text.replace(pos, secret.size(), "***");
  }
  return text;
}

// Only the first Content-Type header in any case is overwritten; if none exists, one is appended.
void HttpRequest::set_json_body(const Json& value) {
  body = dump_json(value);
  for (auto& [name, v] : headers) {
    if (iequals(name, "Content-Type")) {
      v = "application/json";
      return;
    }
  }
  headers.emplace_back("Content-Type", "application/json");
}

// Matching is case-insensitive and the first match wins. Absent and empty headers both come back
// as an empty string.
std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return {};
}

HttpError::HttpError(HttpFailure kind, long status, std::string message, std::string body)
    : std::runtime_error(std::move(message)), kind_(kind), status_(status), body_(std::move(body)) {}

// Tries error.message, then error as a string, then detail, then message. A body that is not JSON
// or holds none of these falls back to the trimmed body cut to 1000.
std::string provider_error_message(std::string_view body) {
  if (const auto doc = parse_json(body); doc && doc->is_object()) {
    const auto text_at = [&](const Json& obj, const char* key) -> std::string {
      const auto it = obj.find(key);
      return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (const auto err = doc->find("error"); err != doc->end()) {
      if (err->is_object() && !text_at(*err, "message").empty()) return text_at(*err, "message");
      if (err->is_string() && !err->get<std::string>().empty()) return err->get<std::string>();
    }
    if (!text_at(*doc, "detail").empty()) return text_at(*doc, "detail");
    if (!text_at(*doc, "message").empty()) return text_at(*doc, "message");
  }
  // Error pages can be long HTML; a reader needs the start only.
  return utf8_cut(utf8_trim(body), 1000);
}

// Statuses below 400, 3xx included, pass. Otherwise the message reads like "HTTP 401: <detail>".
// Both the message and the body kept in the error have the token redacted.
void throw_for_status(const HttpResponse& response, std::string_view bearer_token) {
  if (response.status < 400) return;
  std::string message = "HTTP " + std::to_string(response.status);
  const std::string detail = provider_error_message(response.body);
  if (!detail.empty()) message += ": " + detail;
  throw HttpError(HttpFailure::status, response.status, redact_secret(std::move(message), bearer_token),
                  redact_secret(response.body, bearer_token));
}

HttpResponse http_send(const HttpRequest& request) { return perform(request, false, nullptr); }

HttpResponse http_stream_lines(const HttpRequest& request, const std::function<bool(std::string_view)>& on_line) {
  return perform(request, true, &on_line);
}

// Fields collect until a blank line. An event is emitted only if it had a data line, and several
// data lines are joined with '\n'. Fields other than data and event are ignored, and a line
// without a colon is a field with no value. For example, "event: x", "data: a", "data: b", ""
// yields event "x" with data "a\nb". pending_ is reset after each blank line, so the event name
// does not carry over.
bool SseDecoder::feed_line(std::string_view line, SseEvent& out) {
  if (line.empty()) {
    const bool complete = has_data_;
    if (complete) out = std::move(pending_);
    pending_ = SseEvent{};
    has_data_ = false;
    return complete;
  }
  if (line.front() == ':') return false;  // comment, used as keep-alive
  const auto colon = line.find(':');
  const std::string_view field = line.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (field == "data") {
    if (has_data_) pending_.data.push_back('\n');
    pending_.data.append(value);
    has_data_ = true;
  } else if (field == "event") {
    pending_.event.assign(value);
  }
  return false;
}

// event is reused for each decoded event. Lines that complete no event return true and keep the
// stream going, while on_event's result decides whether it continues after each event.
HttpResponse http_stream_sse(const HttpRequest& request, const std::function<bool(const SseEvent&)>& on_event) {
  SseDecoder decoder;
  SseEvent event;
  return http_stream_lines(request, [&](std::string_view line) {
    if (!decoder.feed_line(line, event)) return true;
    return on_event(event);
  });
}

}  // namespace ombrix
