/*
 * Serves JSON answers from a memo on the unit of work, keyed by answer: plus the key; build runs
 * only when that memo holds no text for the key.
 */
#include "web/app/kept_answers.hpp"

#include <memory>

namespace ombrix::web {

Response kept_json_answer(UnitOfWork& work, const std::string& key, const std::function<Json()>& build) {
  using KeptText = std::shared_ptr<const std::string>;
  Response response;
  response.headers.set("Content-Type", "application/json");
  response.shared_body =
      work.memoized<KeptText>("answer:" + key, [&] { return std::make_shared<const std::string>(dump_json(build())); });
  return response;
}

}  // namespace ombrix::web
