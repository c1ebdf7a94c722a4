/*
 * Implements the ordered header list, request helpers, error and response builders, and the
 * percent coding and query parsing that split_target uses to fill a Request from its raw target.
 */
#include "web/server/http_types.hpp"

#include "common/text.hpp"

namespace ombrix::web {

void Headers::add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

// Removes every entry of that name in any case, then appends, so the header moves to the end of
// the list.
void Headers::set(std::string name, std::string value) {
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(entries_, [&](const auto& e) { return iequals(e.first, name); });
}

std::string Headers::get(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    if (iequals(key, name)) return value;
  }
  return {};
}

bool Headers::has(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (iequals(entry.first, name)) return true;
  }
  return false;
}

std::optional<std::string> Request::query_param(std::string_view name) const {
  const auto it = query.find(std::string(name));
  if (it == query.end()) return std::nullopt;
  return it->second;
}

HttpError::HttpError(int status_code, Json error_detail)
    : std::runtime_error(error_detail.is_string() ? error_detail.get<std::string>() : dump_json(error_detail)),
      status(status_code),
      detail(std::move(error_detail)) {}

Response json_response(const Json& body, int status) {
  return text_response(dump_json(body), "application/json", status);
}

Response text_response(std::string body, std::string content_type, int status) {
  Response response;
  response.status = status;
  // Set rather than added, so a response built here carries one Content-Type.
  response.headers.set("Content-Type", std::move(content_type));
  response.body = std::move(body);
  return response;
}

Response error_response(int status, const Json& detail) { return json_response(Json{{"detail", detail}}, status); }

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a non-hex character, which leaves the escape undecoded.
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An escape needs two hex digits after '%'. "%2F" becomes '/', while "%zz" or a "%2" at the
    // end are copied unchanged.
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    // '+' becomes a space only in query strings; in paths it stays as it is.
    out += (plus_as_space && c == '+') ? ' ' : c;
  }
  return out;
}

std::string percent_encode(std::string_view text, std::string_view safe) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte: each UTF-8 byte outside the unreserved set and `safe` is written as %XX in
  // upper-case hex, so a space gives "%20".
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved || safe.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 0x0F];
    }
  }
  return out;
}

std::multimap<std::string, std::string> parse_query_string(std::string_view query) {
  std::multimap<std::string, std::string> params;
  for (const auto& pair : split(query, '&')) {
    // Empty pieces from "&&" or a trailing '&' are skipped. A piece without '=' gets an empty
    // value, and only the first '=' splits, so "a=b=c" maps a to "b=c". Repeated keys all stay in
    // the multimap.
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string_view key = std::string_view(pair).substr(0, eq);
    const std::string_view value = eq == std::string::npos ? std::string_view{} : std::string_view(pair).substr(eq + 1);
    params.emplace(percent_decode(key, true), percent_decode(value, true));
  }
  return params;
}

void split_target(Request& request) {
  const auto question = request.target.find('?');
  // Without '?' the whole target is the path and the query stays empty.
  request.raw_path = request.target.substr(0, question);
  request.path = percent_decode(request.raw_path);
  request.query = question == std::string::npos ? decltype(request.query){}
                                                 : parse_query_string(std::string_view(request.target).substr(question + 1));
}

}  // namespace ombrix::web
