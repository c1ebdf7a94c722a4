/*
 * Turns a stored IntegrationTool into the function-tool definition the model sees. argument_schema
 * starts from the stored parameters schema, or builds string properties for the required names,
 * then forces those names in with append_required_names and, when use_codex_response is set, adds
 * intent fields through with_intent. add_pagination_hint then offers a capped `max_items` when the
 * stored pagination names an items path. integration_tool_def copies the result into the `args`
 * property beside `wait_reply` and, outside codex mode, `next_reply`.
 */
#include "tools/integration_tool_def.hpp"

#include "common/text.hpp"
#include "templates/jinja_value.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_schema.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrix {

namespace {

// A string property with no description.
Json string_type() { return Json{{"type", "string"}}; }

// The intent properties asked of the model when the codex agent writes the
// answer: they tell the agent what to extract and why.
Json intent_properties() {
  Json props = Json::object();
  props["fields_required"] =
      typed_property("string", "Fields required from the HTTP response to craft the final user-facing response.");
  props["why_api_was_called"] = typed_property("string", "User intent or business reason for calling this API.");
  // These two are offered but never added to `required`.
  props["what_to_search_for"] = string_type();
  props["why_to_search_for"] = string_type();
  return props;
}

Json with_intent(Json schema) {
  schema = append_required_names(schema, {"fields_required", "why_api_was_called"});
  // A schema with a properties object gets the intent fields merged in, keeping its own properties
  // of the same name. Any other schema, such as an allOf wrapper from append_required_names, is
  // wrapped again beside an open object schema demanding the intent fields.
  if (auto props = schema.find("properties"); props != schema.end() && props->is_object()) {
    const Json intent = intent_properties();
    for (const auto& [key, value] : intent.items()) {
      if (!props->contains(key)) (*props)[key] = value;
    }
    return schema;
  }
  Json intent = Json::object();
  intent["type"] = "object";
  intent["properties"] = intent_properties();
  intent["required"] = Json::array({"fields_required", "why_api_was_called"});
  intent["additionalProperties"] = true;
  return Json{{"allOf", Json::array({std::move(schema), std::move(intent)})}};
}

Json argument_schema(const IntegrationTool& tool) {
  const std::vector<std::string> required = parse_required_args_json(tool.args_required_json);
  std::optional<Json> explicit_schema = parse_parameters_schema_json(tool.parameters_schema_json);
  // An empty stored object counts as no schema, so the required names build one instead.
  if (explicit_schema && explicit_schema->empty()) explicit_schema.reset();

  Json schema;
  if (explicit_schema) {
    schema = std::move(*explicit_schema);
  } else {
    Json props = Json::object();
    for (const std::string& name : required) props[name] = string_type();
    schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = std::move(props);
    schema["required"] = required;
    schema["additionalProperties"] = true;
  }
  // Also applied to an explicit schema, so the stored required names are always demanded.
  schema = append_required_names(schema, required);
  if (tool.use_codex_response) schema = with_intent(std::move(schema));
  return schema;
}

// A stored value read as a whole number the way Python's int() would; absent
// when it cannot be read. Values beyond 64 bits saturate, which the cap clamps anyway.
std::optional<std::int64_t> whole_number(const Json& value) {
  // Examples: true gives 1, 3.9 gives 3, -3.9 gives -3, "  +42 " gives 42; "4.2", "" and "-" give
  // absent.
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    double d = std::trunc(value.get<double>());
    if (!std::isfinite(d)) return std::nullopt;
    // Bounds just inside the int64 range keep the cast below defined.
    if (d >= 9.2e18) return INT64_MAX;
    if (d <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(d);
  }
  if (value.is_string()) {
    std::string text = utf8_trim(value.get<std::string>());
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    if (pos == text.size()) return std::nullopt;
    std::int64_t n = 0;
    for (; pos < text.size(); ++pos) {
      char c = text[pos];
      if (c < '0' || c > '9') return std::nullopt;
      // Once another digit could overflow, n is pinned at INT64_MAX; a leading minus then gives
      // -INT64_MAX.
      if (n < INT64_MAX / 10) n = n * 10 + (c - '0');
      else n = INT64_MAX;
    }
    return negative ? -n : n;
  }
  return std::nullopt;
}

std::int64_t max_items_cap(const Json& pagination) {
  std::optional<std::int64_t> cap;
  if (auto found = pagination.find("max_items_cap"); found != pagination.end()) cap = whole_number(*found);
  // A missing, unreadable, zero or negative cap gives 5000; otherwise the cap is limited to 50000.
  // Example: "70000" gives 50000, 2.7 gives 2.
  if (!cap || *cap < 1) return kDefaultMaxItemsCap;
  return std::min(*cap, kMaxItemsCapLimit);
}

void add_pagination_hint(const IntegrationTool& tool, Json& args) {
  auto pagination = parse_json(tool.pagination_json);
  // Unparsable pagination text, or JSON that is not an object, adds no hint.
  if (!pagination || !pagination->is_object()) return;
  auto items_path = pagination->find("items_path");
  if (items_path == pagination->end()) return;
  // Python truthiness decides: null, false, 0 or "" give no hint; any other value is used as its
  // str(), and text that trims to empty also gives none.
  const std::string path = jinja::truthy(jinja::Value::owned(*items_path)) ? jinja::py_str(*items_path) : "";
  if (utf8_trim(path).empty()) return;

  const std::int64_t cap = max_items_cap(*pagination);
  // A missing or non-object `properties` is replaced by an empty object so `max_items` can be
  // added.
  if (auto props = args.find("properties"); props == args.end() || !props->is_object()) {
    args["properties"] = Json::object();
  }
  Json& props = args["properties"];
  // A `max_items` already in the schema is kept untouched.
  if (props.contains("max_items")) return;
  Json max_items = Json::object();
  max_items["type"] = "integer";
  max_items["minimum"] = 1;
  max_items["maximum"] = cap;
  max_items["description"] = "Optional: stop pagination after collecting this many items (max " +
                             std::to_string(cap) + "). Backend will fetch multiple pages if needed.";
  props["max_items"] = std::move(max_items);
}

}  // namespace

Json integration_tool_def(const IntegrationTool& tool) {
  const bool codex = tool.use_codex_response;

  // The schema's own description, when it has one, wins over the generic one.
  Json args = Json::object();
  args["description"] = "Arguments used to call the integration (required).";
  const Json schema = argument_schema(tool);
  // A wrapped schema contributes only its `allOf` key here, so a pagination hint then adds a
  // `properties` object beside it.
  for (const auto& [key, value] : schema.items()) args[key] = value;
  add_pagination_hint(tool, args);

  Json props = Json::object();
  props["wait_reply"] =
      typed_property("string", "Short filler message to say while the tool runs (not used for set_metadata).");
  props["args"] = std::move(args);
  // `next_reply` exists only when the tool answers without the codex agent, and `required` below
  // follows the same choice.
  if (!codex) {
    props["next_reply"] = typed_property(
        "string",
        "What the assistant should say next (no second LLM call). Variables like {{.firstName}} are allowed.");
  }

  Json params = Json::object();
  params["type"] = "object";
  params["properties"] = std::move(props);
  params["required"] = codex ? Json::array({"args", "wait_reply"}) : Json::array({"args", "next_reply", "wait_reply"});
  params["additionalProperties"] = true;

  // The trimmed stored description comes first, then a sentence chosen by the codex setting.
  std::string description = utf8_trim(tool.description);
  description += " This tool calls an external HTTP API and maps selected response fields into conversation metadata. ";
  description += codex ? "If Codex mode is enabled, the backend runs a Codex agent to generate a result string, and "
                         "the main chat model will rephrase it."
                       : "Return your spoken/text response in next_reply (you can use metadata variables like "
                         "{{.firstName}}).";
  return function_tool(tool.name, description, std::move(params));
}

}  // namespace ombrix
