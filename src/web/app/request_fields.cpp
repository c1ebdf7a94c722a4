/*
 * Validates request bodies, path values and query values, and reports failures as 422 errors whose
 * entries carry type, loc, msg and input. The path and query helpers and json_object_body throw at
 * the first failure. BodyFields instead collects problems while fields are read with fallbacks,
 * and check must be called after all reads to throw them together. The crypto helpers turn key
 * errors into a 500 or into nullopt.
 */
#include "web/app/request_fields.hpp"

#include "common/text.hpp"
#include "common/uuid.hpp"

#include <cmath>
#include <limits>

namespace ombrix::web {

namespace {

Json problem_entry(Json loc, std::string_view type, std::string_view message, const Json& input) {
  Json entry = Json::object();
  entry["type"] = type;
  entry["loc"] = std::move(loc);
  entry["msg"] = message;
  entry["input"] = input;
  return entry;
}

[[noreturn]] void refuse(Json loc, std::string_view type, std::string_view message, const Json& input) {
  throw HttpError(422, Json::array({problem_entry(std::move(loc), type, message, input)}));
}

// Accepts integers, and finite floats with no fraction below the int64 limit in size: 3.0 passes,
// while 3.5, infinity and 1e19 do not.
bool is_whole_number(const Json& value) {
  if (value.is_number_integer()) return true;
  if (!value.is_number_float()) return false;
  const double number = value.get<double>();
  return std::isfinite(number) && std::trunc(number) == number &&
         std::fabs(number) < static_cast<double>(std::numeric_limits<std::int64_t>::max());
}

std::int64_t as_whole_number(const Json& value) {
  if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return value.get<std::int64_t>();
  // Floats reach this line only after passing is_whole_number, so the cast drops no fraction.
  return static_cast<std::int64_t>(value.get<double>());
}

// The spellings a form or query value may use for a boolean.
std::optional<bool> parse_boolean_text(std::string_view text) {
  const std::string lowered = ascii_lower(utf8_trim(text));
  // Matching is case-insensitive after trimming: " Yes " is true, and "2" matches neither list.
  for (const char* yes : {"1", "true", "t", "yes", "y", "on"}) {
    if (lowered == yes) return true;
  }
  for (const char* no : {"0", "false", "f", "no", "n", "off"}) {
    if (lowered == no) return false;
  }
  return std::nullopt;
}

Json query_loc(std::string_view name) { return Json::array({"query", name}); }

}  // namespace

Json json_object_body(const Request& request, bool allow_empty) {
  // With allow_empty, a blank or whitespace-only body counts as an empty object instead of a
  // decode error.
  if (allow_empty && utf8_trim(request.body).empty()) return Json::object();
  auto parsed = parse_json(request.body);
  // Unlike BodyFields, these failures throw at once; a decode failure carries the raw body as its
  // input.
  if (!parsed) refuse(Json::array({"body"}), "json_invalid", "JSON decode error", request.body);
  if (!parsed->is_object()) refuse(Json::array({"body"}), "model_attributes_type", "Input should be an object", *parsed);
  return std::move(*parsed);
}

const Json* BodyFields::member(std::string_view name) const {
  auto found = body_.find(name);
  return found == body_.end() ? nullptr : &*found;
}

bool BodyFields::has(std::string_view name) const { return member(name) != nullptr; }

bool BodyFields::is_null(std::string_view name) const {
  const Json* value = member(name);
  return value != nullptr && value->is_null();
}

void BodyFields::problem(std::string_view name, std::string_view type, std::string_view message, const Json& input) {
  problems_.push_back(problem_entry(Json::array({"body", name}), type, message, input));
}

std::string BodyFields::required_text(std::string_view name) {
  if (!has(name)) {
    // A missing field is reported with the whole body as input and yields an empty string. A
    // present field goes on to text, which reports null or non-string values.
    problem(name, "missing", "Field required", body_);
    return {};
  }
  return text(name);
}

bool BodyFields::refuse_null(std::string_view name, std::string_view type, std::string_view message) {
  if (!is_null(name)) return false;
  // Null is recorded with null input, so the non-nullable readers reject an explicit null, yet
  // take the fallback for a missing field.
  problem(name, type, message, nullptr);
  return true;
}

std::string BodyFields::text(std::string_view name, std::string_view fallback) {
  if (refuse_null(name, "string_type", "Input should be a valid string")) return std::string(fallback);
  // A non-string value is reported by nullable_text and also gives the fallback.
  return nullable_text(name).value_or(std::string(fallback));
}

std::optional<std::string> BodyFields::nullable_text(std::string_view name) {
  const Json* value = member(name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) {
    problem(name, "string_type", "Input should be a valid string", *value);
    return std::nullopt;
  }
  return value->get<std::string>();
}

bool BodyFields::boolean(std::string_view name, bool fallback) {
  if (refuse_null(name, "bool_type", "Input should be a valid boolean")) return fallback;
  return nullable_boolean(name).value_or(fallback);
}

double BodyFields::number(std::string_view name, double fallback) {
  if (refuse_null(name, "float_type", "Input should be a valid number")) return fallback;
  return nullable_number(name).value_or(fallback);
}

std::vector<std::string> BodyFields::text_list(std::string_view name) {
  if (refuse_null(name, "list_type", "Input should be a valid list")) return {};
  return nullable_text_list(name).value_or(std::vector<std::string>());
}

std::optional<bool> BodyFields::nullable_boolean(std::string_view name) {
  const Json* value = member(name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  // Whole numbers count only as 0 or 1, including 1.0; a 2 falls through to the problem below.
  if (is_whole_number(*value)) {
    const std::int64_t number = as_whole_number(*value);
    if (number == 0 || number == 1) return number == 1;
  }
  if (value->is_string()) {
    // Strings use the same spellings as query values, so "off" is false.
    if (auto parsed = parse_boolean_text(value->get<std::string>())) return parsed;
  }
  problem(name, "bool_parsing", "Input should be a valid boolean", *value);
  return std::nullopt;
}

std::optional<std::int64_t> BodyFields::nullable_integer(std::string_view name) {
  const Json* value = member(name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (is_whole_number(*value)) return as_whole_number(*value);
  problem(name, "int_type", "Input should be a valid integer", *value);
  return std::nullopt;
}

std::optional<double> BodyFields::nullable_number(std::string_view name) {
  const Json* value = member(name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  // Any number is accepted as given; strings such as "1.5" are not parsed.
  if (value->is_number()) return value->get<double>();
  problem(name, "float_type", "Input should be a valid number", *value);
  return std::nullopt;
}

std::optional<std::vector<std::string>> BodyFields::nullable_text_list(std::string_view name) {
  const Json* value = member(name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_array()) {
    problem(name, "list_type", "Input should be a valid list", *value);
    return std::nullopt;
  }
  std::vector<std::string> texts;
  for (std::size_t index = 0; index < value->size(); ++index) {
    const Json& element = (*value)[index];
    if (!element.is_string()) {
      // Each bad element is recorded with its index in loc and skipped, so the third gives body,
      // name, 2. The list still returns its good elements, but check will refuse the request.
      problems_.push_back(problem_entry(Json::array({"body", name, index}), "string_type",
                                        "Input should be a valid string", element));
      continue;
    }
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

void BodyFields::check() const {
  // All collected problems go out in one 422, in the order the fields were read.
  if (!problems_.empty()) throw HttpError(422, problems_);
}

std::string path_uuid(const Request& request, std::string_view name) {
  auto found = request.path_params.find(std::string(name));
  // A missing path parameter is treated as empty text.
  const std::string text = found == request.path_params.end() ? std::string() : found->second;
  auto hex = parse_uuid_hex(text);
  if (!hex) refuse(Json::array({"path", name}), "uuid_parsing", "Input should be a valid UUID", text);
  return *hex;
}

std::int64_t query_integer(const Request& request, std::string_view name, std::int64_t fallback) {
  auto text = request.query_param(name);
  if (!text) return fallback;
  // An absent value gives the fallback, but a present one is trimmed and must be entirely a
  // base-10 integer. " 42 " gives 42, while "42x" and "" are refused. Out-of-range text makes
  // stoll throw, and it is refused too.
  const std::string trimmed = utf8_trim(*text);
  std::size_t used = 0;
  try {
    const long long number = std::stoll(trimmed, &used, 10);
    if (used == trimmed.size() && !trimmed.empty()) return number;
  } catch (const std::exception&) {
  }
  // refuse never returns, so no value is needed after it; the error shows the untrimmed text.
  refuse(query_loc(name), "int_parsing", "Input should be a valid integer, unable to parse string as an integer",
         *text);
}

std::optional<bool> query_boolean(const Request& request, std::string_view name) {
  auto text = request.query_param(name);
  if (!text) return std::nullopt;
  if (auto parsed = parse_boolean_text(*text)) return parsed;
  // An absent parameter gives nullopt, while a present but unrecognised one, such as maybe, is a
  // 422.
  refuse(query_loc(name), "bool_parsing", "Input should be a valid boolean, unable to interpret input", *text);
}

std::optional<std::string> query_uuid(const Request& request, std::string_view name) {
  auto text = request.query_param(name);
  if (!text) return std::nullopt;
  auto hex = parse_uuid_hex(*text);
  if (!hex) refuse(query_loc(name), "uuid_parsing", "Input should be a valid UUID", *text);
  return hex;
}

CryptoBox require_crypto(const Settings& settings) {
  try {
    return get_crypto_box(settings.secret_key);
  } catch (const CryptoError& error) {
    // A CryptoError becomes a 500 carrying its message.
    throw HttpError(500, error.what());
  }
}

std::optional<CryptoBox> optional_crypto(const Settings& settings) {
  try {
    return get_crypto_box(settings.secret_key);
  } catch (const CryptoError&) {
  } catch (const InvalidKeyError&) {
  }
  // A CryptoError or InvalidKeyError gives nullopt; other exceptions still propagate.
  return std::nullopt;
}

}  // namespace ombrix::web
