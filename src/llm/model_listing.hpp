#pragma once
// The model list a provider serves under `<base>/models`.
#include "common/http_client.hpp"
#include "common/json.hpp"

#include <string>

namespace ombrix::llm {

// The entries of the listing's `data` array (15-second limit); an empty array
// for an error status or an answer that is not a listing. Transport failures
// throw, as any request does.
Json fetch_model_listing(const std::string& url, const std::string& bearer_token, const HttpHeaders& headers = {});

}  // namespace ombrix::llm
