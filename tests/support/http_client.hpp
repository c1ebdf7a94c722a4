#pragma once
// Small blocking clients for end-to-end tests: HTTP through libcurl and
// WebSocket through Beast.
#include "common/json.hpp"

#include <string>
#include <utility>
#include <vector>

namespace ombrix::test {

struct HttpResult {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // First value of a header (any case), empty when absent.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
  Json json() const { return Json::parse(body); }
};

// `headers` are "Name: value" lines. The path is sent exactly as given.
HttpResult http_request(const std::string& method, const std::string& url, const std::vector<std::string>& headers = {},
                        const std::string& body = "");

struct WsOutcome {
  bool handshake_ok = false;
  int handshake_status = 0;  // HTTP status when the upgrade was refused
  std::vector<std::string> messages;  // text frames received
  int close_code = 0;                 // 0 when the server did not close within the wait
};

// Opens a socket, collects text frames until the server closes or `wait_ms` pass
// (generous by default: a loaded machine must not turn a close into a time-out).
WsOutcome ws_collect(const std::string& host, int port, const std::string& target,
                     const std::vector<std::pair<std::string, std::string>>& headers, int wait_ms = 10000);

}  // namespace ombrix::test
