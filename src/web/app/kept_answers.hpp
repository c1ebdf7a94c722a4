#pragma once
// Answers that are a function of the database alone (and of their key: path,
// query, viewer) are kept with the database connection and rebuilt only once
// something has been written since. The studio polls its listings; most polls
// find nothing changed and send the kept text itself: a copy of a 100 KB answer
// per request costs more than writing it to the socket.
#include "common/json.hpp"
#include "store/engine.hpp"
#include "web/server/http_types.hpp"

#include <functional>
#include <string>

namespace ombrix::web {

Response kept_json_answer(UnitOfWork& work, const std::string& key, const std::function<Json()>& build);

}  // namespace ombrix::web
