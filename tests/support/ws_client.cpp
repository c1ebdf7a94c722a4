/*
 * Opens a WebSocket with Beast and adds the caller's headers to the upgrade request. After a
 * successful handshake it reads text frames asynchronously on a single io_context, until the peer
 * closes or the timer on the underlying TCP stream expires. io.run() returns once no read is
 * pending.
 */
#include "support/http_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace ombrix::test {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

WsOutcome ws_collect(const std::string& host, int port, const std::string& target,
                     const std::vector<std::pair<std::string, std::string>>& headers, int wait_ms) {
  WsOutcome outcome;
  boost::asio::io_context io;
  websocket::stream<beast::tcp_stream> ws(io);
  tcp::resolver resolver(io);
  beast::get_lowest_layer(ws).connect(resolver.resolve(host, std::to_string(port)));
  // The decorator has to be set before the handshake to reach the upgrade request, and it can
  // overwrite the default headers.
  ws.set_option(websocket::stream_base::decorator([&headers](websocket::request_type& request) {
    for (const auto& [name, value] : headers) request.set(name, value);
  }));
  websocket::response_type response;
  beast::error_code ec;
  ws.handshake(response, host + ":" + std::to_string(port), target, ec);
  // The status is recorded even when the handshake fails, so a refused upgrade reports its HTTP
  // code.
  outcome.handshake_status = static_cast<int>(response.result_int());
  if (ec) return outcome;
  outcome.handshake_ok = true;

  // Reads until the server closes, or the deadline passes with the socket still open.
  beast::flat_buffer buffer;
  // This one expiry covers every later read together; it is not a separate limit for each frame.
  beast::get_lowest_layer(ws).expires_after(std::chrono::milliseconds(wait_ms));
  // The handler starts the next read with itself, so reads form a chain that ends when it returns
  // without starting another.
  std::function<void(beast::error_code, std::size_t)> on_read = [&](beast::error_code error, std::size_t) {
    if (error == websocket::error::closed) {
      outcome.close_code = ws.reason().code;
      return;
    }
    // A deadline or reset leaves close_code at 0.
    if (error) return;  // deadline or reset
    outcome.messages.push_back(beast::buffers_to_string(buffer.data()));
    // The buffer is emptied before the next read, so each message holds exactly one frame.
    buffer.consume(buffer.size());
    ws.async_read(buffer, on_read);
  };
  ws.async_read(buffer, on_read);
  io.run();
  return outcome;
}

}  // namespace ombrix::test
