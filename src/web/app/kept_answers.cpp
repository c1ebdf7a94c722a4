#include "web/app/kept_answers.hpp"

namespace ombrix::web {

Response kept_json_answer(UnitOfWork& work, const std::string& key, const std::function<Json()>& build) {
  return text_response(work.memoized<std::string>("answer:" + key, [&] { return dump_json(build()); }),
                       "application/json");
}

}  // namespace ombrix::web
