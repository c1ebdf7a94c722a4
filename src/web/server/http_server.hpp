#pragma once
// The HTTP/1.1 and WebSocket server: one event-loop thread owns every socket;
// handlers marked RunOn::worker run on a bounded worker pool and their answers
// come back to the loop. Responses carry no Server or Date header.
#include "web/server/http_types.hpp"
#include "web/server/router.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrix::web {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8000;
  std::size_t worker_threads = 4;
  std::size_t body_limit = 64 * 1024 * 1024;
};

// What the application adds around routing.
struct ServerHooks {
  // On the loop, before routing (also for WebSocket upgrades); a returned
  // response answers the request at once (pre-flight, 401, 403).
  std::function<std::optional<Response>(const Request&)> before;
  // Decorates every HTTP response, errors included (CORS).
  std::function<void(const Request&, Response&)> after;
  // A request that no route matched; runs on the worker pool (files, fallback).
  std::function<Response(Request&)> not_found;
  // Turns an HttpError raised anywhere into the answer.
  std::function<Response(const Request&, const HttpError&)> on_http_error;
};

class HttpServer {
 public:
  HttpServer(ServerOptions options, Router router, ServerHooks hooks);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens; throws std::runtime_error when the address cannot be bound.
  void listen();
  // The bound port (useful when listening on port 0).
  int port() const;
  // Serves on the calling thread until stop() or, when asked, SIGINT/SIGTERM.
  void run(bool stop_on_signals = true);
  // May be called from any thread.
  void stop();

  void post_to_loop(std::function<void()> task);
  void post_to_worker(std::function<void()> task);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ombrix::web
