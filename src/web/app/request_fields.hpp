#pragma once
// Reading route input: JSON bodies against a declared shape, path ids and query
// values. Input that does not match is refused with status 422 and a `detail`
// list naming every problem, each entry {"type", "loc", "msg", "input"}.
#include "config/crypto_box.hpp"
#include "config/settings.hpp"
#include "web/server/http_types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::web {

// The body as a JSON object. An empty body counts as `{}` when `allow_empty`;
// anything else that is not a JSON object is a 422.
Json json_object_body(const Request& request, bool allow_empty = false);

// Reads the members of a body object by their declared types. Problems are
// collected; `check()` throws one 422 naming all of them. Getters answer the
// fallback for a member that is missing or invalid.
class BodyFields {
 public:
  explicit BodyFields(Json body) : body_(std::move(body)) {}

  bool has(std::string_view name) const;  // present, null included
  bool is_null(std::string_view name) const;

  std::string required_text(std::string_view name);
  std::string text(std::string_view name, std::string_view fallback = {});
  // Absent or null gives nullopt.
  std::optional<std::string> nullable_text(std::string_view name);
  bool boolean(std::string_view name, bool fallback);
  std::optional<bool> nullable_boolean(std::string_view name);
  std::optional<std::int64_t> nullable_integer(std::string_view name);
  double number(std::string_view name, double fallback);
  std::optional<double> nullable_number(std::string_view name);
  std::vector<std::string> text_list(std::string_view name);
  // A list of texts; absent or null gives nullopt.
  std::optional<std::vector<std::string>> nullable_text_list(std::string_view name);

  void check() const;

 private:
  const Json* member(std::string_view name) const;
  void problem(std::string_view name, std::string_view type, std::string_view message, const Json& input);
  // Records a problem when the member is present but null; true then.
  bool refuse_null(std::string_view name, std::string_view type, std::string_view message);

  Json body_;
  Json problems_ = Json::array();
};

// The named path parameter as a 32-digit hex id; 422 when it is not a UUID.
std::string path_uuid(const Request& request, std::string_view name);

// Query values; a value of the wrong type is a 422, an absent one the fallback.
std::int64_t query_integer(const Request& request, std::string_view name, std::int64_t fallback);
std::optional<bool> query_boolean(const Request& request, std::string_view name);
std::optional<std::string> query_uuid(const Request& request, std::string_view name);

// The secret box of the configured key; a missing key ends the request with
// status 500 and the key error's message.
CryptoBox require_crypto(const Settings& settings);
// The secret box when a usable key is configured; absent otherwise (pages that
// only show sealed values degrade to showing them empty).
std::optional<CryptoBox> optional_crypto(const Settings& settings);

}  // namespace ombrix::web
