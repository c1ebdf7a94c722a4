#pragma once
// Internal to the server: runs one accepted WebSocket connection.
#include "web/server/beast_pch.hpp"
#include "web/server/websocket.hpp"

namespace ombrix::web {

boost::asio::awaitable<void> run_websocket_session(boost::beast::tcp_stream stream,
                                                   boost::beast::http::request<boost::beast::http::string_body> upgrade,
                                                   Request request, WebSocketHandler handler);

}  // namespace ombrix::web
