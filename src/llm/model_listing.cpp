/*
 * Fetches a provider's model list with a 15-second overall limit and returns only its `data`
 * array. Error statuses and unexpected bodies become an empty array.
 */
#include "llm/model_listing.hpp"

namespace ombrix::llm {

Json fetch_model_listing(const std::string& url, const std::string& bearer_token, const HttpHeaders& headers) {
  HttpRequest request;
  request.url = url;
  request.bearer_token = bearer_token;
  request.headers = headers;
  request.limits.total_timeout = std::chrono::seconds(15);
  const HttpResponse response = http_send(request);
  if (response.status >= 400) return Json::array();
  auto body = parse_json(response.body);
  if (!body || !body->is_object()) return Json::array();
  auto data = body->find("data");
  if (data == body->end() || !data->is_array()) return Json::array();
  return std::move(*data);
}

}  // namespace ombrix::llm
