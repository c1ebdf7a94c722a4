#pragma once
// The filters every request passes before routing, and the decoration and error
// conventions applied to every answer.
#include "web/app/app_state.hpp"
#include "web/server/http_server.hpp"

namespace ombrix::web {

ServerHooks make_server_hooks(AppContext& context);

// Wraps a studio socket handler: a page from a foreign origin gets
// {"type":"error","error":"Origin not allowed"} and close 4403, a missing or
// wrong credential {"type":"error","error":"Unauthorized"} and close 4401.
WebSocketHandler guard_studio_socket(AppContext& context, WebSocketHandler handler);

// {"detail": ...} with the error's status.
Response http_error_answer(const HttpError& error);

}  // namespace ombrix::web
