/*
 * Builds the JSON shapes of tool definitions and their parameter properties; each builder creates
 * a fresh object and inserts its keys in a fixed order, so every definition serialises alike.
 */
#include "tools/tool_schema.hpp"

#include <string>

namespace ombrix {

Json function_tool(std::string_view name, std::string_view description, Json parameters) {
  Json def = Json::object();
  def["type"] = "function";
  def["name"] = std::string(name);
  def["description"] = std::string(description);
  def["parameters"] = std::move(parameters);
  def["strict"] = false;
  return def;
}

Json typed_property(std::string_view type, std::string_view description) {
  Json prop = Json::object();
  prop["type"] = std::string(type);
  prop["description"] = std::string(description);
  return prop;
}

Json any_of_property(std::initializer_list<std::string_view> types, std::string_view description) {
  Json options = Json::array();
  for (std::string_view type : types) {
    Json option = Json::object();
    option["type"] = std::string(type);
    // An array option also gets an empty items schema, while other types get only their type:
    // {"string", "array"} yields two options, and only the second has items.
    if (type == "array") option["items"] = Json::object();
    options.push_back(std::move(option));
  }
  Json prop = Json::object();
  prop["anyOf"] = std::move(options);
  prop["description"] = std::string(description);
  return prop;
}

}  // namespace ombrix
