#include "web/server/websocket_session.hpp"

#include <atomic>
#include <deque>

namespace ombrix::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::awaitable;
using asio::use_awaitable;

namespace {

class WebSocketSession : public WebSocket, public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(beast::tcp_stream stream, Request request)
      : ws_(std::move(stream)), request_(std::move(request)), loop_(ws_.get_executor()) {}

  const Request& request() const override { return request_; }

  void send_text(std::string text) override { enqueue({std::move(text), false, false, 0, {}}); }
  void send_binary(std::string data) override { enqueue({std::move(data), true, false, 0, {}}); }
  void close(int code, std::string reason) override { enqueue({{}, false, true, code, std::move(reason)}); }
  bool is_open() const override { return open_.load(); }

  void on_message(std::function<void(std::string, bool)> handler) override { on_message_ = std::move(handler); }
  void on_close(std::function<void()> handler) override { on_close_ = std::move(handler); }

  awaitable<void> run(beast::http::request<beast::http::string_body> upgrade, WebSocketHandler handler) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.erase(beast::http::field::server); }));
    ws_.read_message_max(16 * 1024 * 1024);
    auto [accept_error] = co_await ws_.async_accept(upgrade, asio::as_tuple(use_awaitable));
    if (accept_error) co_return;
    open_ = true;
    handler(shared_from_this());

    beast::flat_buffer buffer;
    while (open_) {
      auto [error, bytes] = co_await ws_.async_read(buffer, asio::as_tuple(use_awaitable));
      if (error) break;
      std::string data = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      if (on_message_) on_message_(std::move(data), ws_.got_binary());
    }
    mark_closed();
  }

 private:
  struct Outgoing {
    std::string data;
    bool binary;
    bool close;
    int code;
    std::string reason;
  };

  void enqueue(Outgoing message) {
    asio::post(loop_, [self = shared_from_this(), message = std::move(message)]() mutable {
      if (!self->open_ || self->close_queued_) return;
      self->close_queued_ = message.close;
      self->queue_.push_back(std::move(message));
      if (!self->writing_) {
        self->writing_ = true;
        asio::co_spawn(self->loop_, self->write_queue(), asio::detached);
      }
    });
  }

  awaitable<void> write_queue() {
    auto self = shared_from_this();
    while (!queue_.empty() && open_) {
      Outgoing message = std::move(queue_.front());
      queue_.pop_front();
      if (message.close) {
        websocket::close_reason reason(static_cast<std::uint16_t>(message.code));
        reason.reason = message.reason;
        co_await ws_.async_close(reason, asio::as_tuple(use_awaitable));
        mark_closed();
        break;
      }
      ws_.binary(message.binary);
      auto [error, bytes] = co_await ws_.async_write(asio::buffer(message.data), asio::as_tuple(use_awaitable));
      if (error) {
        mark_closed();
        break;
      }
    }
    queue_.clear();
    writing_ = false;
  }

  void mark_closed() {
    if (!open_.exchange(false)) return;
    if (on_close_) {
      auto handler = std::move(on_close_);
      on_close_ = nullptr;
      handler();
    }
    on_message_ = nullptr;  // breaks reference cycles through captured sockets
  }

  websocket::stream<beast::tcp_stream> ws_;
  Request request_;
  asio::any_io_executor loop_;
  std::atomic<bool> open_{false};
  bool writing_ = false;
  bool close_queued_ = false;
  std::deque<Outgoing> queue_;
  std::function<void(std::string, bool)> on_message_;
  std::function<void()> on_close_;
};

}  // namespace

awaitable<void> run_websocket_session(beast::tcp_stream stream, beast::http::request<beast::http::string_body> upgrade,
                                      Request request, WebSocketHandler handler) {
  auto session = std::make_shared<WebSocketSession>(std::move(stream), std::move(request));
  co_await session->run(std::move(upgrade), std::move(handler));
}

}  // namespace ombrix::web
