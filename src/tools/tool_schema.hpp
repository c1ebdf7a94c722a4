#pragma once
// Small builders shared by the tool definitions, so every definition gets its
// keys in the same order.
#include "common/json.hpp"

#include <initializer_list>
#include <string_view>

namespace ombrix {

// `{"type": "function", "name", "description", "parameters", "strict": false}`.
Json function_tool(std::string_view name, std::string_view description, Json parameters);

// `{"type": <type>, "description": <description>}`.
Json typed_property(std::string_view type, std::string_view description);

// `{"anyOf": [{"type": t} for t in types], "description": <description>}`; the
// type "array" stands for `{"type": "array", "items": {}}`.
Json any_of_property(std::initializer_list<std::string_view> types, std::string_view description);

}  // namespace ombrix
