/*
 * Reads an integration tool's stored required-argument list and parameter schema, and merges
 * required argument names into a schema. The two parsers turn stored text into values without
 * throwing. append_required_names either copies and extends an object schema or wraps any other
 * schema with names_schema under `allOf`.
 */
#include "tools/tool_args.hpp"

#include "common/text.hpp"
#include "templates/jinja_value.hpp"
#include "templates/path_template.hpp"

#include <algorithm>

namespace ombrix {

std::vector<std::string> parse_required_args_json(std::string_view text) {
  std::vector<std::string> names;
  auto parsed = parse_json(utf8_trim(text));
  if (!parsed || !parsed->is_array()) return names;
  for (const Json& element : *parsed) {
    // Non-string elements go through Python str(): [" id ", 7, ""] gives ["id", "7"].
    std::string name = utf8_trim(jinja::py_str(element));
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::optional<Json> parse_parameters_schema_json(std::string_view text) { return safe_json_loads(text); }

namespace {

Json string_type() { return Json{{"type", "string"}}; }

Json names_schema(const std::vector<std::string>& names) {
  Json props = Json::object();
  Json required = Json::array();
  for (const std::string& name : names) {
    // Repeated names collapse, both in `properties` and in `required`.
    if (!props.contains(name)) props[name] = string_type();
    if (std::find(required.begin(), required.end(), Json(name)) == required.end()) required.push_back(name);
  }
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(props);
  schema["required"] = std::move(required);
  schema["additionalProperties"] = true;
  return schema;
}

}  // namespace

Json append_required_names(const Json& schema, const std::vector<std::string>& names) {
  // With no names the result is a copy of the input.
  if (names.empty()) return schema;

  std::optional<Json> props;
  if (schema.is_object()) {
    auto found = schema.find("properties");
    if (found != schema.end() && found->is_object()) {
      props = *found;
    } else {
      auto type = schema.find("type");
      // A schema without `properties` is treated as an object schema only when its `type` is
      // absent or exactly "object"; "array" or a list of types leaves props absent.
      if (type == schema.end() || *type == "object") props = Json::object();
    }
  }
  // Non-object schemas (such as `true`) and non-object types end up wrapped.
  if (!props) return Json{{"allOf", Json::array({schema, names_schema(names)})}};

  Json out = schema;
  // `type` is set to "object" even when the schema had none.
  out["type"] = "object";
  for (const std::string& name : names) {
    if (!props->contains(name)) (*props)[name] = string_type();
  }
  out["properties"] = std::move(*props);

  Json required = Json::array();
  // Existing required names come first and keep their order; a non-array `required` is dropped and
  // rebuilt from the names.
  if (auto found = schema.find("required"); found != schema.end() && found->is_array()) required = *found;
  for (const std::string& name : names) {
    if (std::find(required.begin(), required.end(), Json(name)) == required.end()) required.push_back(name);
  }
  out["required"] = std::move(required);
  // An explicit `additionalProperties`, even false, is kept.
  if (!schema.contains("additionalProperties")) out["additionalProperties"] = true;
  return out;
}

}  // namespace ombrix
