#pragma once
// A scriptable stand-in for the model providers' HTTP APIs (OpenAI-style
// Responses, chat completions under /v1 and /api/v1, audio transcription and
// speech, model lists) on a loopback port. Plain sockets, one thread per
// connection, one request per connection.
//
// Each path has a queue of scripted replies; a request takes the next one, or
// gets the path's default reply when the queue is empty. Every request is
// logged before it is answered.
#include "common/json.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ombrix::fake {

using std::chrono::milliseconds;

struct FakeChunk {
  std::string bytes;        // written as one chunk of the chunked body
  milliseconds delay{0};    // waited before writing it
};

struct FakeReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type etc.
  std::string body;              // for a plain reply
  bool streamed = false;         // chunked body made of `chunks`
  std::vector<FakeChunk> chunks;
  bool drop_midway = false;      // after the chunks, close without ending the body
  milliseconds silence_after{0}; // after the chunks, stay silent this long first
  // Called on the serving thread right after chunk `index` was handed to the
  // socket (which has TCP_NODELAY set, so nothing waits to be coalesced), with
  // the time its write began: lets a benchmark time the client's side.
  std::function<void(std::size_t index, std::chrono::steady_clock::time_point written_at)> on_chunk_written;

  static FakeReply json(const Json& body, int status = 200);
  static FakeReply error(int status, const Json& body);
  static FakeReply text(int status, std::string body, std::string content_type = "text/plain");
  static FakeReply binary(std::string bytes, std::string content_type);
  // A Responses stream: each event as `event: <type>` + `data: <json>`.
  static FakeReply sse_events(const std::vector<Json>& events, milliseconds delay_each = milliseconds(0));
  // A chat-completions stream: `data: <json>` per chunk, then `data: [DONE]`
  // unless `with_done` is false.
  static FakeReply chat_chunks(const std::vector<Json>& chunks, bool with_done = true,
                               milliseconds delay_each = milliseconds(0));
  // Streamed raw lines, each followed by "\n" (for malformed-stream cases).
  static FakeReply raw_lines(const std::vector<std::string>& lines, std::string content_type = "text/event-stream");

  FakeReply& then_drop() { drop_midway = true; return *this; }
  FakeReply& then_silence(milliseconds d) { silence_after = d; return *this; }
};

struct LoggedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // without the '?'
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string header(std::string_view name) const;  // first value, any case
  Json json() const;                                 // the body parsed; null when not JSON
};

// Responses events as the real API shapes them, for scripting streams.
namespace responses {
Json text_delta(std::string_view delta);
Json text_done(std::string_view text, const Json& annotations = Json::array());
Json function_item(std::string_view event_type, std::string_view name, std::string_view arguments,
                   std::string_view call_id = "call_1");
Json arguments_delta(std::string_view delta);
Json arguments_done(std::string_view arguments, std::string_view name = {});
Json completed(std::string_view text = {});
Json url_citation(std::string_view url, const Json& title, const Json& start, const Json& end);
// A complete non-streamed Responses body whose one message says `text`.
Json message_body(std::string_view text);
}  // namespace responses

namespace chat {
Json content_chunk(std::string_view content);
Json tool_chunk(const Json& index, std::string_view name, std::string_view arguments);
Json completion_body(std::string_view content);
}  // namespace chat

class FakeProvider {
 public:
  explicit FakeProvider(int port = 0);  // 0: a free port chosen by the system
  ~FakeProvider();
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  int port() const { return port_; }
  std::string base_url() const;         // http://127.0.0.1:<port>
  std::string openai_base_url() const;  // .../v1
  std::string openrouter_base_url() const;  // .../api/v1

  void enqueue(const std::string& path, FakeReply reply);
  std::vector<LoggedRequest> requests() const;
  std::vector<LoggedRequest> requests_to(std::string_view path) const;
  void clear_log();
  void stop();

 private:
  void accept_loop();
  void serve(int fd);
  FakeReply next_reply(const LoggedRequest& request);
  bool sleep_unless_stopped(milliseconds d);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  std::map<std::string, std::deque<FakeReply>> queues_;
  std::vector<LoggedRequest> log_;
  std::vector<int> open_fds_;
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::list<Worker> workers_;  // finished ones are joined at the next accept
  std::thread acceptor_;
};

// The default replies, also usable on their own.
std::string make_wav_24k(std::size_t samples);
Json default_openrouter_models();
Json default_openai_models();

}  // namespace ombrix::fake
