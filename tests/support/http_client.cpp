/*
 * Sends one blocking HTTP request through libcurl and gathers the status, headers and body into an
 * HttpResult, which header() and has_header() then search without regard to case. Both callbacks
 * append straight into the result passed as user data, so that result has to stay alive until
 * curl_easy_perform returns.
 */
#include "support/http_client.hpp"

#include "common/text.hpp"

#include <curl/curl.h>

#include <stdexcept>

namespace ombrix::test {

// The scan runs in arrival order, so when a name repeats, the first stored value is returned.
std::string HttpResult::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return {};
}

bool HttpResult::has_header(const std::string& name) const {
  for (const auto& entry : headers) {
    if (iequals(entry.first, name)) return true;
  }
  return false;
}

namespace {

// libcurl may call this many times per response; returning size * count tells it every byte was
// taken, and anything less would abort the transfer.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  static_cast<HttpResult*>(user)->body.append(data, size * count);
  return size * count;
}

size_t collect_header(char* data, size_t size, size_t count, void* user) {
  const std::string line(data, size * count);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    static_cast<HttpResult*>(user)->headers.emplace_back(trim_ascii(line.substr(0, colon)),
                                                         trim_ascii(line.substr(colon + 1)));
  }
  return size * count;
}

}  // namespace

HttpResult http_request(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                        const std::string& body) {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  HttpResult result;
  curl_slist* header_list = nullptr;
  for (const auto& h : headers) header_list = curl_slist_append(header_list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // This keeps libcurl from collapsing "/../" and "/./", so tests can send such paths unchanged.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result);
  // POST, PUT and PATCH get an explicit body even when it is empty, which gives them a zero length
  // instead of none.
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  // Without NOBODY, curl would wait for a body that a HEAD reply never sends.
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_slist_free_all(header_list);
  curl_easy_cleanup(curl);
  // The handles are freed before the throw, so a transport failure leaks nothing and never returns
  // a partial result.
  if (code != CURLE_OK) throw std::runtime_error(std::string("request failed: ") + curl_easy_strerror(code));
  return result;
}

}  // namespace ombrix::test
