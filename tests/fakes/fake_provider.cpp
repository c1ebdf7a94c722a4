/*
 * Runs a loopback HTTP/1.1 server that stands in for the model providers' APIs in tests. The
 * constructor binds a port and starts an acceptor thread, which gives each connection its own
 * worker; a worker reads one request, logs it, answers with the next reply enqueued for that path
 * or a canned default, and closes the connection. Replies are either plain with a Content-Length
 * or chunked streams whose per-chunk delays stop() cuts short. One mutex guards the reply queues,
 * request log, open sockets and worker list, and stop() shuts down sockets to wake blocked threads
 * before joining all of them.
 */
#include "fakes/fake_provider.hpp"

#include "common/text.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace ombrix::fake {

namespace {

// The streamed defaults split this text into two deltas that concatenate to exactly the same
// string.
constexpr std::string_view kDefaultText = "Hello from the fake provider.";

// Codes not listed get a generic phrase; clients act on the numeric code.
std::string reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Loops because send may write only part of the bytes; MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would kill the test process. Zero or negative counts
// return false.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Builds one chunked-encoding frame: hex size line, bytes, CRLF. For example, 29 bytes give
// "1d\r\n…\r\n"; an empty input yields "0\r\n\r\n", which is the terminating frame.
std::string chunk_frame(std::string_view bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  std::string out(size);
  out.append(bytes);
  out.append("\r\n");
  return out;
}

// Reads one request; false when the peer closed or sent something unreadable.
bool read_request(int fd, LoggedRequest& request) {
  std::string buffer;
  char block[16384];
  std::size_t header_end;
  while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    // Gives up once more than 1 MiB has arrived without a blank line ending the headers.
    if (buffer.size() > (1u << 20)) return false;
    const ssize_t n = ::recv(fd, block, sizeof block, 0);
    if (n <= 0) return false;
    buffer.append(block, static_cast<std::size_t>(n));
  }
  // Lines are split on '\n' only, so each line still ends in '\r' at this point.
  const auto lines = split(std::string_view(buffer).substr(0, header_end), '\n');
  if (lines.empty()) return false;
  const auto parts = split(trim_ascii(lines[0]), ' ');
  // The request line needs at least a method and a target; the query is everything after the first
  // '?'.
  if (parts.size() < 2) return false;
  request.method = parts[0];
  const auto question = parts[1].find('?');
  request.path = parts[1].substr(0, question);
  if (question != std::string::npos) request.query = parts[1].substr(question + 1);
  std::size_t content_length = 0;
  bool chunked = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto colon = lines[i].find(':');
    if (colon == std::string::npos) continue;
    auto name = trim_ascii(lines[i].substr(0, colon));
    auto value = trim_ascii(lines[i].substr(colon + 1));
    // std::stoul throws on a non-numeric length; serve catches that and treats the request as
    // unreadable.
    if (iequals(name, "Content-Length")) content_length = std::stoul(value);
    if (iequals(name, "Transfer-Encoding") && iequals(value, "chunked")) chunked = true;
    // Sends the interim response during header parsing, so clients that wait for it go on to send
    // the body.
    if (iequals(name, "Expect") && iequals(value, "100-continue")) send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    request.headers.emplace_back(std::move(name), std::move(value));
  }
  // Holds whatever was read past the blank line, which may already be part or all of the body.
  std::string rest = buffer.substr(header_end + 4);
  // Keeps receiving until rest holds at least size bytes; false when the peer closes first.
  const auto fill_to = [&](std::size_t size) {
    while (rest.size() < size) {
      const ssize_t n = ::recv(fd, block, sizeof block, 0);
      if (n <= 0) return false;
      rest.append(block, static_cast<std::size_t>(n));
    }
    return true;
  };
  // Without chunking, a missing Content-Length means an empty body, and bytes beyond the length
  // are ignored.
  if (!chunked) {
    if (!fill_to(content_length)) return false;
    request.body = rest.substr(0, content_length);
    return true;
  }
  // pos marks the start of the next size line. For "5\r\nhello\r\n0\r\n\r\n", the first pass
  // appends "hello" and moves pos to 10, and the zero-size chunk then ends decoding.
  std::size_t pos = 0;
  while (true) {
    std::size_t line_end;
    while ((line_end = rest.find("\r\n", pos)) == std::string::npos) {
      // Asking for one byte more than is held forces at least one further recv.
      if (!fill_to(rest.size() + 1)) return false;
    }
    const std::size_t size = std::stoul(rest.substr(pos, line_end - pos), nullptr, 16);
    if (!fill_to(line_end + 2 + size + 2)) return false;
    request.body.append(rest, line_end + 2, size);
    pos = line_end + 2 + size + 2;
    if (size == 0) return true;
  }
}

// Only a boolean true "stream" field counts; a non-JSON body parses to null and is not streamed.
bool wants_stream(const LoggedRequest& request) {
  const Json body = request.json();
  return body.is_object() && body.value("stream", false) == true;
}

// Routes by exact path to canned replies, in streamed or plain form as the request asks; any other
// path gets a JSON 404 naming the method and path.
FakeReply default_reply(const LoggedRequest& request) {
  const std::string& path = request.path;
  if (path == "/v1/responses") {
    if (wants_stream(request)) {
      return FakeReply::sse_events({responses::text_delta("Hello from the fake "), responses::text_delta("provider."),
                                    responses::text_done(kDefaultText), responses::completed(kDefaultText)});
    }
    return FakeReply::json(responses::message_body(kDefaultText));
  }
  if (path == "/v1/chat/completions" || path == "/api/v1/chat/completions") {
    if (wants_stream(request)) {
      return FakeReply::chat_chunks({chat::content_chunk("Hello from the fake "), chat::content_chunk("provider.")});
    }
    return FakeReply::json(chat::completion_body(kDefaultText));
  }
  if (path == "/v1/audio/transcriptions") {
    // A transcription upload that is not multipart gets a JSON 400, so a wrong encoding shows up
    // in tests.
    if (!istarts_with(request.header("Content-Type"), "multipart/form-data")) {
      return FakeReply::error(400, {{"error", {{"message", "expected a multipart form"}}}});
    }
    return FakeReply::json({{"text", "fake transcript"}});
  }
  if (path == "/v1/audio/speech") {
    const Json body = request.json();
    const std::string input = body.is_object() ? body.value("input", std::string()) : std::string();
    // 0.1 s of lead-in plus 50 ms per character: longer text, longer audio.
    return FakeReply::binary(make_wav_24k(2400 + 1200 * utf8_length(input)), "audio/wav");
  }
  if (path == "/v1/models") return FakeReply::json(default_openai_models());
  if (path == "/api/v1/models") return FakeReply::json(default_openrouter_models());
  return FakeReply::error(404, {{"error", {{"message", "no route for " + request.method + " " + path}}}});
}

}  // namespace

// ---- replies ----------------------------------------------------------------

FakeReply FakeReply::json(const Json& body, int status) {
  // Only Content-Type is set here; serve adds Content-Length and Connection when it writes the
  // reply.
  FakeReply r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = dump_json(body);
  return r;
}

// Takes the status first and delegates to json() with the arguments swapped.
FakeReply FakeReply::error(int status, const Json& body) { return json(body, status); }

FakeReply FakeReply::text(int status, std::string body, std::string content_type) {
  FakeReply r;
  r.status = status;
  r.headers = {{"Content-Type", std::move(content_type)}};
  r.body = std::move(body);
  return r;
}

FakeReply FakeReply::binary(std::string bytes, std::string content_type) {
  return text(200, std::move(bytes), std::move(content_type));
}

// Each event becomes one frame with an "event:" line when it has a string "type", then its data
// line; every frame carries the same delay, applied before it is written.
FakeReply FakeReply::sse_events(const std::vector<Json>& events, milliseconds delay_each) {
  FakeReply r;
  r.headers = {{"Content-Type", "text/event-stream"}};
  r.streamed = true;
  for (const auto& event : events) {
    std::string frame;
    if (event.is_object() && event.contains("type") && event["type"].is_string()) {
      frame += "event: " + event["type"].get<std::string>() + "\n";
    }
    frame += "data: " + dump_json(event) + "\n\n";
    r.chunks.push_back({std::move(frame), delay_each});
  }
  return r;
}

// Frames carry only data lines; with_done appends the "[DONE]" sentinel frame after the chunks.
FakeReply FakeReply::chat_chunks(const std::vector<Json>& chunks, bool with_done, milliseconds delay_each) {
  FakeReply r;
  r.headers = {{"Content-Type", "text/event-stream"}};
  r.streamed = true;
  for (const auto& chunk : chunks) r.chunks.push_back({"data: " + dump_json(chunk) + "\n\n", delay_each});
  if (with_done) r.chunks.push_back({"data: [DONE]\n\n", delay_each});
  return r;
}

// Sends each line as its own chunk with a newline and no delay, for streams whose exact text a
// test controls.
FakeReply FakeReply::raw_lines(const std::vector<std::string>& lines, std::string content_type) {
  FakeReply r;
  r.headers = {{"Content-Type", std::move(content_type)}};
  r.streamed = true;
  for (const auto& line : lines) r.chunks.push_back({line + "\n", milliseconds(0)});
  return r;
}

// Matches names case-insensitively and returns the first match; an absent header and an empty one
// both give an empty string.
std::string LoggedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return {};
}

// A body that does not parse gives a null Json instead of an exception.
Json LoggedRequest::json() const { return parse_json(body).value_or(Json()); }

// ---- event builders -----------------------------------------------------------

namespace responses {

// Fixed item id and indexes keep every delta in the same single text part.
Json text_delta(std::string_view delta) {
  return {{"type", "response.output_text.delta"}, {"item_id", "msg_1"}, {"output_index", 0},
          {"content_index", 0}, {"delta", delta}};
}

Json text_done(std::string_view text, const Json& annotations) {
  return {{"type", "response.output_text.done"}, {"item_id", "msg_1"}, {"output_index", 0},
          {"content_index", 0}, {"text", text}, {"annotations", annotations}};
}

// The caller picks the event type; the item id is "fc_" plus call_id, and the name is left out
// when empty.
Json function_item(std::string_view event_type, std::string_view name, std::string_view arguments,
                   std::string_view call_id) {
  Json item = {{"type", "function_call"}, {"id", "fc_" + std::string(call_id)}, {"call_id", call_id},
               {"arguments", arguments}};
  if (!name.empty()) item["name"] = name;
  return {{"type", event_type}, {"output_index", 0}, {"item", item}};
}

// Uses item id "fc_1", which matches function_item only when call_id is "1".
Json arguments_delta(std::string_view delta) {
  return {{"type", "response.function_call_arguments.delta"}, {"item_id", "fc_1"}, {"output_index", 0},
          {"delta", delta}};
}

Json arguments_done(std::string_view arguments, std::string_view name) {
  Json event = {{"type", "response.function_call_arguments.done"}, {"item_id", "fc_1"}, {"output_index", 0},
                {"arguments", arguments}};
  if (!name.empty()) event["name"] = name;
  return event;
}

// Empty text gives an empty output array; otherwise the output is taken from message_body, so the
// streamed final response matches the plain body.
Json completed(std::string_view text) {
  Json response = {{"id", "resp_fake"}, {"object", "response"}, {"status", "completed"}, {"output", Json::array()}};
  if (!text.empty()) response["output"] = message_body(text)["output"];
  return {{"type", "response.completed"}, {"response", response}};
}

// Title and indexes are Json so a test can pass nulls or wrong types.
Json url_citation(std::string_view url, const Json& title, const Json& start, const Json& end) {
  return {{"type", "url_citation"}, {"url", url}, {"title", title}, {"start_index", start}, {"end_index", end}};
}

Json message_body(std::string_view text) {
  Json part = {{"type", "output_text"}, {"text", text}, {"annotations", Json::array()}};
  Json item = {{"type", "message"}, {"id", "msg_1"}, {"role", "assistant"}, {"content", Json::array({part})}};
  return {{"id", "resp_fake"}, {"object", "response"}, {"status", "completed"}, {"output", Json::array({item})}};
}

}  // namespace responses

namespace chat {

Json content_chunk(std::string_view content) {
  return {{"id", "chatcmpl-fake"}, {"object", "chat.completion.chunk"},
          {"choices", Json::array({{{"index", 0}, {"delta", {{"content", content}}}}})}};
}

// A null index and an empty name or arguments are left out, so a first chunk can carry the name
// and later chunks only argument pieces.
Json tool_chunk(const Json& index, std::string_view name, std::string_view arguments) {
  Json function = Json::object();
  if (!name.empty()) function["name"] = name;
  if (!arguments.empty()) function["arguments"] = arguments;
  Json call = {{"function", function}};
  if (!index.is_null()) call["index"] = index;
  return {{"id", "chatcmpl-fake"}, {"object", "chat.completion.chunk"},
          {"choices", Json::array({{{"index", 0}, {"delta", {{"tool_calls", Json::array({call})}}}}})}};
}

Json completion_body(std::string_view content) {
  return {{"id", "chatcmpl-fake"}, {"object", "chat.completion"},
          {"choices", Json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}},
                                    {"finish_reason", "stop"}}})}};
}

}  // namespace chat

// ---- default data ---------------------------------------------------------------

std::string make_wav_24k(std::size_t samples) {
  // Writes a 44-byte RIFF header, then 16-bit mono PCM; e.g. 2400 samples give 4800 data bytes, a
  // RIFF size field of 4836 and 4844 bytes in all.
  constexpr std::uint32_t rate = 24000;
  const std::uint32_t data_size = static_cast<std::uint32_t>(samples * 2);
  std::string out;
  // Both helpers emit the value little-endian, lowest byte first.
  const auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
  const auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
  out += "RIFF";
  u32(36 + data_size);
  out += "WAVEfmt ";
  u32(16);
  u16(1);         // PCM
  u16(1);         // mono
  u32(rate);
  u32(rate * 2);  // bytes per second
  u16(2);         // block align
  u16(16);        // bits per sample
  out += "data";
  u32(data_size);
  for (std::size_t i = 0; i < samples; ++i) {
    // A 440 Hz sine with amplitude 3000, well inside the 16-bit range.
    const double s = 3000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / rate);
    // Rounding to int16 first keeps the two's-complement bits of negative samples when they are
    // stored as uint16.
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s))));
  }
  return out;
}

// Mixes chat model ids with speech, transcription, embedding and image ids in a list-shaped
// response.
Json default_openai_models() {
  Json data = Json::array();
  for (const char* id : {"gpt-4o-mini", "gpt-4.1", "o4-mini", "tts-1", "whisper-1", "text-embedding-3-small",
                         "gpt-4o-mini-tts", "dall-e-3"}) {
    data.push_back({{"id", id}, {"object", "model"}, {"created", 1700000000}, {"owned_by", "openai"}});
  }
  return {{"object", "list"}, {"data", data}};
}

Json default_openrouter_models() {
  const auto model = [](const char* id, const char* name, const char* prompt, const char* completion) {
    return Json{{"id", id}, {"name", name}, {"pricing", {{"prompt", prompt}, {"completion", completion}}}};
  };
  // Prices are per-token decimal strings; e.g. "0.000003" becomes 3.0 per million in the server's
  // options.
  return {{"data", Json::array({model("openai/gpt-4o-mini", "OpenAI: GPT-4o-mini", "0.00000015", "0.0000006"),
                                model("anthropic/claude-3.5-sonnet", "Claude 3.5 Sonnet", "0.000003", "0.000015"),
                                model("meta-llama/llama-3.1-8b-instruct:free", "Llama 3.1 8B (free)", "0", "0")})}};
}

// ---- server -----------------------------------------------------------------------

FakeProvider::FakeProvider(int port) {
  // SO_REUSEADDR lets a port still in TIME_WAIT be bound again.
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("fake provider: socket failed");
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("fake provider: cannot listen on port " + std::to_string(port));
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, once port_ and listen_fd_ are set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeProvider::~FakeProvider() { stop(); }

void FakeProvider::stop() {
  // exchange makes stop idempotent, so the destructor after an explicit stop() does nothing.
  if (stopping_.exchange(true)) return;
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);  // wakes workers blocked in recv
  }
  // Wakes any worker sleeping in a chunk delay.
  stop_cv_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the acceptor's poll
  // The acceptor is joined before the worker list is taken, so no new worker can be added
  // afterwards.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  // Joined outside the lock because each worker takes mutex_ at the end of serve; holding it here
  // would deadlock.
  for (auto& w : workers) w.thread.join();
}

std::string FakeProvider::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string FakeProvider::openai_base_url() const { return base_url() + "/v1"; }
std::string FakeProvider::openrouter_base_url() const { return base_url() + "/api/v1"; }

// Replies form a first-in, first-out queue per exact path (query excluded); each request takes
// one, and an empty queue falls back to the default reply.
void FakeProvider::enqueue(const std::string& path, FakeReply reply) {
  std::lock_guard lock(mutex_);
  queues_[path].push_back(std::move(reply));
}

// Returns a copy taken under the lock, so callers can read it while workers keep logging.
std::vector<LoggedRequest> FakeProvider::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<LoggedRequest> FakeProvider::requests_to(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<LoggedRequest> out;
  for (const auto& r : log_) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

void FakeProvider::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// Returns false once stop is requested; a zero or negative delay only checks the flag. wait_for's
// predicate is true when stopping, hence the negation.
bool FakeProvider::sleep_unless_stopped(milliseconds d) {
  if (d.count() <= 0) return !stopping_;
  std::unique_lock lock(mutex_);
  return !stop_cv_.wait_for(lock, d, [this] { return stopping_.load(); });
}

void FakeProvider::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms poll timeout makes the loop recheck stopping_ even when no connection arrives.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      break;
    }
    // Finished workers are joined and removed here, so the list does not grow without bound.
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (!it->done) {
        ++it;
        continue;
      }
      it->thread.join();
      it = workers_.erase(it);
    }
    // The fd is registered before its worker starts, so stop() can always shut it down.
    open_fds_.push_back(fd);
    Worker& worker = workers_.emplace_back();
    // Workers live in a std::list, so the captured reference stays valid while other elements are
    // added or erased.
    worker.thread = std::thread([this, fd, &worker] {
      serve(fd);
      worker.done = true;
    });
  }
}

FakeReply FakeProvider::next_reply(const LoggedRequest& request) {
  std::lock_guard lock(mutex_);
  // Every readable request is logged before its reply is chosen, including ones answered by
  // defaults.
  log_.push_back(request);
  auto it = queues_.find(request.path);
  if (it == queues_.end() || it->second.empty()) return default_reply(request);
  FakeReply reply = std::move(it->second.front());
  it->second.pop_front();
  return reply;
}

// Serves exactly one request per connection and always answers with Connection: close.
void FakeProvider::serve(int fd) {
  LoggedRequest request;
  bool readable = false;
  try {
    readable = read_request(fd, request);
  } catch (const std::exception&) {  // a malformed length or chunk size
    readable = false;
  }
  if (readable) {
    const FakeReply reply = next_reply(request);
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n";
    if (reply.streamed) {
      head += "Transfer-Encoding: chunked\r\n\r\n";
      bool ok = send_all(fd, head);
      for (std::size_t index = 0; ok && index < reply.chunks.size(); ++index) {
        const auto& chunk = reply.chunks[index];
        // Each chunk waits out its delay first; a stop cuts the wait and ends the stream.
        ok = sleep_unless_stopped(chunk.delay);
        const std::string frame = chunk_frame(chunk.bytes);
        // Taken before the write: a serving thread paused after send() would
        // otherwise report a time later than the client's receipt.
        const auto writing_at = std::chrono::steady_clock::now();
        ok = ok && send_all(fd, frame);
        if (ok && reply.on_chunk_written) reply.on_chunk_written(index, writing_at);
      }
      // silence_after holds the stream open after the last chunk before the terminator is sent.
      if (ok) ok = sleep_unless_stopped(reply.silence_after);
      // Without the last chunk the client sees the body end too early.
      if (ok && !reply.drop_midway) send_all(fd, "0\r\n\r\n");
    } else {
      head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
      if (send_all(fd, head)) send_all(fd, reply.body);
    }
  }
  // The fd leaves open_fds_ under the lock before it is closed, so stop() never shuts down a
  // descriptor number that has since been reused.
  std::lock_guard lock(mutex_);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace ombrix::fake
