#pragma once
// Argument schemas of integration tools: reading the stored JSON texts, and
// making sure a schema demands a list of argument names.
#include "common/json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// The argument names of a stored JSON array, in order: each element as text
// (Python's str()), trimmed; empty ones dropped. Empty text, invalid JSON or a
// value that is not an array gives an empty list. Never throws.
std::vector<std::string> parse_required_args_json(std::string_view text);

// The stored schema when it is a JSON object (possibly empty), otherwise absent.
// Never throws.
std::optional<Json> parse_parameters_schema_json(std::string_view text);

// A schema that also demands `names` as string properties. With no names the
// schema comes back unchanged. A schema with a properties object, or without
// one but of type object (or no type), becomes an object schema with each name
// added to `properties` (existing ones kept) and to `required` (extended in
// order without duplicates, or replaced when it is not an array), and
// `additionalProperties` true unless it had that key. Any other schema is
// wrapped: `{"allOf": [schema, <object schema demanding the names>]}`.
Json append_required_names(const Json& schema, const std::vector<std::string>& names);

}  // namespace ombrix
