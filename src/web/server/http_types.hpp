#pragma once
// The plain request/response interface of the web layer. Route handlers and the
// application see only these types; Beast stays inside the server files.
#include "common/json.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix::web {

// Header list that keeps order and looks names up without regard to case.
class Headers {
 public:
  void add(std::string name, std::string value);
  void set(std::string name, std::string value);  // replaces every entry of that name
  void remove(std::string_view name);
  // First value of the header, empty when absent.
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

struct Request {
  std::string method;        // upper case, e.g. "GET"
  std::string target;        // raw request target, e.g. "/api/x?a=1"
  std::string path;          // percent-decoded path without the query
  std::string raw_path;      // path as sent, still encoded
  std::multimap<std::string, std::string> query;  // decoded query parameters
  Headers headers;
  std::string body;
  std::map<std::string, std::string> path_params;  // filled by the router
  std::string peer_address;  // the socket peer; forwarded headers are never trusted
  bool websocket_upgrade = false;

  // First value of a query parameter.
  std::optional<std::string> query_param(std::string_view name) const;
};

// Writes the chunks of a streamed response body. A producer thread calls
// write() as data becomes available; write() returns false once the client is
// gone, so the producer can stop. The body ends when the writer is destroyed
// or finish() is called.
class ChunkWriter {
 public:
  virtual ~ChunkWriter() = default;
  virtual bool write(std::string chunk) = 0;
  virtual void finish() = 0;
  virtual bool cancelled() const = 0;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // A body shared with other answers (a kept listing), sent without a copy.
  // When set it is sent instead of `body`.
  std::shared_ptr<const std::string> shared_body;
  // When set, the body is streamed with chunked encoding: the server sends the
  // status and headers, then runs the producer on a thread of its own.
  std::function<void(ChunkWriter&)> stream_producer;
};

// An error that becomes `{"detail": <detail>}` with its status.
struct HttpError : std::runtime_error {
  HttpError(int status, Json detail);
  int status;
  Json detail;
};

Response json_response(const Json& body, int status = 200);
Response text_response(std::string body, std::string content_type, int status = 200);
Response error_response(int status, const Json& detail);

// Percent-decoding; `plus_as_space` for query strings. Invalid escapes are kept as they are.
std::string percent_decode(std::string_view text, bool plus_as_space = false);
// Encodes everything except unreserved characters and the characters in `safe`.
std::string percent_encode(std::string_view text, std::string_view safe = "/");
std::multimap<std::string, std::string> parse_query_string(std::string_view query);
// Fills path, raw_path and query from target.
void split_target(Request& request);

}  // namespace ombrix::web
