/*
 * Parses and writes JSON text with nlohmann's ordered_json, so key order survives a round trip;
 * parse errors come back as an empty optional or a fallback and are never thrown.
 */
#include "common/json.hpp"

namespace ombrix {

std::optional<Json> parse_json(std::string_view text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

Json parse_json_or(std::string_view text, Json fallback) {
  auto parsed = parse_json(text);
  if (!parsed) return fallback;
  // Only a container fallback constrains the kind: with fallback {} the text "[1]" gives {}, while
  // a null or scalar fallback accepts any valid JSON.
  if (fallback.is_object() && !parsed->is_object()) return fallback;
  if (fallback.is_array() && !parsed->is_array()) return fallback;
  return *parsed;
}

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

namespace {

void write_spaced(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        // Keys go through dump_json so they are escaped exactly like string values; {"a":[1,2]}
        // becomes {"a": [1, 2]}.
        out += dump_json(Json(key));
        out += ": ";
        write_spaced(item, out);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        write_spaced(item, out);
      }
      out += ']';
      break;
    }
    default:
      out += dump_json(value);
  }
}

}  // namespace

std::string dump_json_spaced(const Json& value) {
  std::string out;
  write_spaced(value, out);
  return out;
}

}  // namespace ombrix
