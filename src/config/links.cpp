/*
 * Builds absolute download links from a configured base and a token, giving a root-relative path
 * when no base is set.
 */
#include "config/links.hpp"

#include "common/text.hpp"

namespace ombrix {

std::string download_url_for_token(std::string_view download_base_url, std::string_view token) {
  std::string base = utf8_trim(download_base_url);
  const std::string path = "/api/downloads/" + std::string(token);
  if (base.empty()) return path;
  if (base.rfind("http://", 0) != 0 && base.rfind("https://", 0) != 0) base = "http://" + base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

}  // namespace ombrix
