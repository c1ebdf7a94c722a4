/*
 * Runs the HTTP/1.1 and WebSocket server on Boost.Beast coroutines. A single io_context runs the
 * accept loop and one detached coroutine per connection. Each coroutine reads a request into the
 * plain Request type, lets the before hook answer early, routes it, and runs the handler on the
 * loop or on the worker pool. It then applies the after hook and writes the answer. Upgrades leave
 * this loop for the WebSocket session. Streamed bodies come from a detached thread through a
 * ChunkQueue.
 */
#include "web/server/http_server.hpp"

#include "common/logging.hpp"
#include "web/server/beast_pch.hpp"
#include "web/server/websocket_session.hpp"

#include <deque>
#include <mutex>
#include <thread>

namespace ombrix::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;

namespace {

// Each request read must finish within this time; streamed answers lift the limit.
constexpr auto kIdleTimeout = std::chrono::seconds(75);

Request to_request(const http::request<http::string_body>& message, const tcp::socket& socket) {
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  for (const auto& field : message) request.headers.add(std::string(field.name_string()), std::string(field.value()));
  request.body = message.body();
  split_target(request);
  boost::system::error_code ec;
  // The non-throwing overload is used because the peer may already be gone; peer_address then
  // stays empty.
  const auto peer = socket.remote_endpoint(ec);
  if (!ec) request.peer_address = peer.address().to_string();
  return request;
}

void copy_headers(const Headers& from, http::fields& to) {
  for (const auto& [name, value] : from.entries()) to.insert(name, value);
}

// Chunks of a streamed body: filled by the producer thread, drained by the
// connection's coroutine, which sleeps on a timer that each write cancels.
class ChunkQueue : public ChunkWriter, public std::enable_shared_from_this<ChunkQueue> {
 public:
  // The timer starts at the latest time point, so a wait on it ends only when notify cancels it.
  explicit ChunkQueue(asio::any_io_executor loop) : loop_(loop), wake_(loop, asio::steady_timer::time_point::max()) {}

  bool write(std::string chunk) override {
    {
      std::lock_guard lock(mutex_);
      // False once the client is gone or the body ended, so the producer can stop. Empty chunks
      // are not queued, because a zero-length chunk marks the end of a chunked body.
      if (cancelled_ || finished_) return false;
      if (chunk.empty()) return true;
      chunks_.push_back(std::move(chunk));
    }
    notify();
    return true;
  }
  void finish() override {
    {
      std::lock_guard lock(mutex_);
      // The thread calls finish after the producer returns even if the producer already did, so a
      // repeat is ignored.
      if (finished_) return;
      finished_ = true;
    }
    notify();
  }
  bool cancelled() const override {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }
  void cancel() {
    std::lock_guard lock(mutex_);
    // Does not wake the loop: it is only called from the loop's own coroutine, which stops
    // draining at that point.
    cancelled_ = true;
  }

  // On the loop: the next chunk, or nullopt once the body is complete.
  awaitable<std::optional<std::string>> next() {
    while (true) {
      {
        std::lock_guard lock(mutex_);
        if (!chunks_.empty()) {
          std::string chunk = std::move(chunks_.front());
          chunks_.pop_front();
          co_return chunk;
        }
        if (finished_) co_return std::nullopt;
      }
      // The coroutine does not yield between the queue check and this wait, and cancels arrive
      // only as handlers on this loop. A chunk written after the check therefore wakes the wait,
      // and one written before it is found by the check.
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(asio::as_tuple(use_awaitable));
    }
  }

 private:
  void notify() {
    // Timers may not be touched from another thread, so the cancel is posted to the loop; the
    // captured shared_ptr keeps the queue alive until it runs.
    asio::post(loop_, [self = shared_from_this()] { self->wake_.cancel(); });
  }

  asio::any_io_executor loop_;
  asio::steady_timer wake_;
  mutable std::mutex mutex_;
  std::deque<std::string> chunks_;
  bool finished_ = false;
  bool cancelled_ = false;
};

}  // namespace

struct HttpServer::Impl {
  ServerOptions options;
  Router router;
  ServerHooks hooks;
  // Only the thread inside run() drives this context; the hint of 1 tells Asio to expect a single
  // thread.
  asio::io_context loop{1};
  asio::thread_pool workers;
  tcp::acceptor acceptor{loop};
  std::shared_ptr<spdlog::logger> log = get_logger("corvanta.web");

  Impl(ServerOptions o, Router r, ServerHooks h)
      : options(std::move(o)), router(std::move(r)), hooks(std::move(h)), workers(options.worker_threads) {}

  Response invoke(const Handler& handler, Request& request) {
    // An HttpError goes through on_http_error when set, otherwise to {"detail": ...}; any other
    // exception is logged and answered with a plain 500.
    try {
      return handler(request);
    } catch (const HttpError& error) {
      return hooks.on_http_error ? hooks.on_http_error(request, error) : error_response(error.status, error.detail);
    } catch (const std::exception& error) {
      log->error("unhandled error in {} {}: {}", request.method, request.path, error.what());
    } catch (...) {
      log->error("unhandled error in {} {}", request.method, request.path);
    }
    return text_response("Internal Server Error", "text/plain; charset=utf-8", 500);
  }

  awaitable<Response> dispatch(Request& request) {
    if (hooks.before) {
      if (auto early = hooks.before(request)) co_return std::move(*early);
    }
    auto match = router.match(request.method, request.path, false);
    if (!match.route) {
      if (match.path_matched_other_method) {
        // The 405 goes through invoke, so on_http_error shapes it like a thrown error.
        co_return invoke([](Request&) -> Response { throw HttpError(405, "Method Not Allowed"); }, request);
      }
      if (!hooks.not_found) co_return error_response(404, "Not Found");
      co_return co_await on_workers(hooks.not_found, request);
    }
    request.path_params = std::move(match.params);
    // Loop routes run inline and hold the loop while they run; the others are awaited on the pool.
    if (match.route->run_on == RunOn::loop) co_return invoke(match.route->handler, request);
    co_return co_await on_workers(match.route->handler, request);
  }

  awaitable<Response> on_workers(const Handler& handler, Request& request) {
    // The lambda takes request by reference, which holds because this coroutine awaits the pool's
    // result before its caller's frame can go away.
    co_return co_await asio::co_spawn(
        workers, [&]() -> awaitable<Response> { co_return invoke(handler, request); }, use_awaitable);
  }

  awaitable<void> write_streamed(beast::tcp_stream& stream, http::response<http::empty_body>& head,
                                 std::function<void(ChunkWriter&)> producer) {
    head.chunked(true);
    http::response_serializer<http::empty_body> serializer{head};
    auto queue = std::make_shared<ChunkQueue>(loop.get_executor());
    auto [header_error, header_bytes] = co_await http::async_write_header(stream, serializer, asio::as_tuple(use_awaitable));
    // A failed header write cancels the queue first. The producer's writes then return false, but
    // its thread still runs and calls finish.
    if (header_error) queue->cancel();
    // Long-lived producers (model streams) get a thread of their own.
    std::thread([queue, producer = std::move(producer)]() mutable {
      try {
        producer(*queue);
      } catch (...) {
      }
      queue->finish();
    }).detach();
    if (header_error) co_return;
    // The 75-second read timer would otherwise cut off a long stream.
    stream.expires_never();
    while (auto chunk = co_await queue->next()) {
      auto [error, bytes] = co_await asio::async_write(stream, http::make_chunk(asio::buffer(*chunk)),
                                                       asio::as_tuple(use_awaitable));
      if (error) {
        queue->cancel();
        co_return;
      }
    }
    // The last chunk ends the body; the caller then closes the connection.
    co_await asio::async_write(stream, http::make_chunk_last(), asio::as_tuple(use_awaitable));
  }

  // Writes a whole answer; false when the client is gone.
  template <class Body>
  awaitable<bool> write_answer(beast::tcp_stream& stream, const Request& request,
                               const http::request<http::string_body>& message, Response& response, bool keep_alive) {
    http::response<Body> out{static_cast<http::status>(response.status), message.version()};
    copy_headers(response.headers, out);
    out.keep_alive(keep_alive);
    const std::size_t size = response.shared_body ? response.shared_body->size() : response.body.size();
    if (request.method == "HEAD") {
      out.content_length(size);  // the headers of a GET, without its body
    } else {
      if constexpr (std::is_same_v<Body, http::string_body>) {
        out.body() = std::move(response.body);
      } else {
        // The span refers to shared_body's bytes instead of copying them; the response lives in
        // the caller's frame until the write completes.
        out.body() = typename Body::value_type(response.shared_body->data(), size);
      }
      out.prepare_payload();
    }
    auto [error, bytes] = co_await http::async_write(stream, out, asio::as_tuple(use_awaitable));
    co_return !error;
  }

  awaitable<void> serve_connection(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    while (true) {
      // A new parser for each request, because a Beast parser handles one message; the buffer
      // outside the loop keeps bytes read past it for the next request.
      http::request_parser<http::string_body> parser;
      parser.body_limit(options.body_limit);
      stream.expires_after(kIdleTimeout);
      auto [read_error, read_bytes] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(use_awaitable));
      // A body over body_limit gets a 413 with a JSON detail (version 11 is HTTP/1.1), and the
      // connection closes.
      if (read_error == http::error::body_limit) {
        http::response<http::string_body> too_large{http::status::payload_too_large, 11};
        too_large.set(http::field::content_type, "application/json");
        too_large.body() = R"({"detail":"Request body too large"})";
        too_large.keep_alive(false);
        too_large.prepare_payload();
        co_await http::async_write(stream, too_large, asio::as_tuple(use_awaitable));
        break;
      }
      if (read_error) break;
      auto message = parser.release();
      Request request = to_request(message, stream.socket());
      request.websocket_upgrade = beast::websocket::is_upgrade(message);

      if (request.websocket_upgrade) {
        co_await upgrade(std::move(stream), std::move(message), std::move(request));
        co_return;
      }

      Response response = co_await dispatch(request);
      if (hooks.after) hooks.after(request, response);
      const bool keep_alive = message.keep_alive();
      if (response.stream_producer) {
        http::response<http::empty_body> head{static_cast<http::status>(response.status), message.version()};
        copy_headers(response.headers, head);
        // Streamed answers always close the connection afterwards, whatever the client asked.
        head.keep_alive(false);
        co_await write_streamed(stream, head, std::move(response.stream_producer));
        break;
      }
      bool written = false;
      if (response.shared_body) {
        written = co_await write_answer<http::span_body<const char>>(stream, request, message, response, keep_alive);
      } else {
        written = co_await write_answer<http::string_body>(stream, request, message, response, keep_alive);
      }
      // Ends on a failed write or when the client did not ask for keep-alive.
      if (!written || !keep_alive) break;
    }
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  awaitable<void> upgrade(beast::tcp_stream stream, http::request<http::string_body> message, Request request) {
    if (hooks.before) {
      if (auto early = hooks.before(request)) {
        http::response<http::string_body> out{static_cast<http::status>(early->status), message.version()};
        copy_headers(early->headers, out);
        out.body() = std::move(early->body);
        out.keep_alive(false);
        out.prepare_payload();
        co_await http::async_write(stream, out, asio::as_tuple(use_awaitable));
        co_return;
      }
    }
    auto match = router.match("", request.path, true);
    if (!match.route) {
      http::response<http::string_body> out{http::status::not_found, message.version()};
      out.set(http::field::content_type, "application/json");
      out.body() = R"({"detail":"Not Found"})";
      out.keep_alive(false);
      out.prepare_payload();
      co_await http::async_write(stream, out, asio::as_tuple(use_awaitable));
      co_return;
    }
    request.path_params = std::move(match.params);
    co_await run_websocket_session(std::move(stream), std::move(message), std::move(request), match.route->websocket);
  }

  awaitable<void> accept_loop() {
    while (acceptor.is_open()) {
      auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(use_awaitable));
      if (error) {
        // An abort or a closed acceptor from stop ends the loop; other accept errors only skip
        // that connection.
        if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        continue;
      }
      socket.set_option(tcp::no_delay(true));
      asio::co_spawn(loop, serve_connection(std::move(socket)), asio::detached);
    }
  }
};

HttpServer::HttpServer(ServerOptions options, Router router, ServerHooks hooks)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(router), std::move(hooks))) {}

HttpServer::~HttpServer() {
  // Stopping drops pool tasks that have not started, and join waits for handlers already running.
  impl_->workers.stop();
  impl_->workers.join();
}

void HttpServer::listen() {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(impl_->options.host, ec);
  if (ec) throw std::runtime_error("invalid host " + impl_->options.host + ": " + ec.message());
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(impl_->options.port));
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only when the previous one succeeded; the first error is thrown with the host
  // and port.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    throw std::runtime_error("cannot listen on " + impl_->options.host + ":" + std::to_string(impl_->options.port) +
                             ": " + ec.message());
  }
}

int HttpServer::port() const {
  boost::system::error_code ec;
  const auto endpoint = impl_->acceptor.local_endpoint(ec);
  // Falls back to the configured port when the acceptor is not bound.
  return ec ? impl_->options.port : endpoint.port();
}

void HttpServer::run(bool stop_on_signals) {
  asio::signal_set signals(impl_->loop);
  if (stop_on_signals) {
    signals.add(SIGINT);
    signals.add(SIGTERM);
    signals.async_wait([this](const boost::system::error_code& error, int) {
      if (!error) stop();
    });
  }
  asio::co_spawn(impl_->loop, impl_->accept_loop(), asio::detached);
  impl_->loop.run();
}

void HttpServer::stop() {
  // Posted so that the acceptor is closed on the loop thread; stopping the loop returns run()
  // without waiting for open connections.
  asio::post(impl_->loop, [this] {
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
    impl_->loop.stop();
  });
}

void HttpServer::post_to_loop(std::function<void()> task) { asio::post(impl_->loop, std::move(task)); }

void HttpServer::post_to_worker(std::function<void()> task) { asio::post(impl_->workers, std::move(task)); }

}  // namespace ombrix::web
