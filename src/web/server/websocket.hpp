#pragma once
// The WebSocket connection as route handlers see it. Every method may be called
// from any thread: sends go through one ordered queue per connection on the
// event loop, so frames from different producers keep their order and never
// overlap. Sends after the socket closed are dropped silently.
#include "web/server/http_types.hpp"

#include <functional>
#include <memory>
#include <string>

namespace ombrix::web {

class WebSocket {
 public:
  virtual ~WebSocket() = default;

  // The upgrade request (headers, query, path parameters).
  virtual const Request& request() const = 0;

  virtual void send_text(std::string text) = 0;
  virtual void send_binary(std::string data) = 0;
  void send_json(const Json& value) { send_text(dump_json(value)); }
  // Sends a close frame after everything queued before it.
  virtual void close(int code, std::string reason = {}) = 0;
  virtual bool is_open() const = 0;

  // Handlers run on the event loop; they must not block (hand blocking work to
  // the worker pool). Set them in the route's open handler.
  virtual void on_message(std::function<void(std::string data, bool binary)> handler) = 0;
  virtual void on_close(std::function<void()> handler) = 0;
};

using WebSocketHandler = std::function<void(std::shared_ptr<WebSocket>)>;

}  // namespace ombrix::web
