/*
 * Checks integration_tool_def, which turns a stored IntegrationTool record into a function-tool
 * definition. The description gets a fixed suffix chosen by use_codex_response. The parameters
 * place the args schema beside wait_reply, plus next_reply for plain tools only. The args schema
 * is built from the stored explicit schema, the required-name list and the pagination settings.
 * make_tool fills the record fields the cases vary, and args_of extracts just the generated args
 * schema as a compact dump. Expected documents are hand-written and compared through canonical, so
 * key order is part of every expectation.
 */
#include "tools/integration_tool_def.hpp"
#include "unit/tools/golden.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ombrix {
namespace {

using test::canonical;

// Suffix appended when use_codex_response is false, including when the trimmed description is
// empty, so it begins with a space.
constexpr const char* kPlainSuffix =
    " This tool calls an external HTTP API and maps selected response fields into conversation metadata. "
    "Return your spoken/text response in next_reply (you can use metadata variables like {{.firstName}}).";
// Suffix used instead when use_codex_response is true; it shares its first sentence with the plain
// one.
constexpr const char* kCodexSuffix =
    " This tool calls an external HTTP API and maps selected response fields into conversation metadata. "
    "If Codex mode is enabled, the backend runs a Codex agent to generate a result string, and the main chat "
    "model will rephrase it.";

// Schema, required names and pagination are raw JSON text, so cases can also pass empty or invalid
// text. The defaults give a plain tool with no pagination.
IntegrationTool make_tool(std::string schema, std::string required, bool codex = false, std::string pagination = "") {
  IntegrationTool tool;
  tool.name = "lookup_order";
  tool.description = "Look up an order.";
  tool.parameters_schema_json = std::move(schema);
  tool.args_required_json = std::move(required);
  tool.use_codex_response = codex;
  tool.pagination_json = std::move(pagination);
  return tool;
}

// Dumps only parameters.properties.args, the part the schema-form and pagination cases vary.
std::string args_of(const IntegrationTool& tool) {
  return dump_json(integration_tool_def(tool)["parameters"]["properties"]["args"]);
}

TEST(IntegrationToolDef, PlainToolWithTheStoredDefaultSchema) {
  IntegrationTool tool;  // the record's default explicit schema
  tool.name = "lookup_order";
  // The leading spaces and trailing newline are trimmed before the suffix is appended.
  tool.description = "  Look up an order.\n";
  tool.args_required_json = R"(["order_id"])";
  // With the record's default schema, the args properties come only from args_required_json, each
  // typed string and listed as required. next_reply follows args and is required at the top level
  // for a plain tool.
  EXPECT_EQ(dump_json(integration_tool_def(tool)), canonical(R"({
    "type": "function",
    "name": "lookup_order",
    "description": "Look up an order. This tool calls an external HTTP API and maps selected response fields into conversation metadata. Return your spoken/text response in next_reply (you can use metadata variables like {{.firstName}}).",
    "parameters": {
      "type": "object",
      "properties": {
        "wait_reply": {"type": "string", "description": "Short filler message to say while the tool runs (not used for set_metadata)."},
        "args": {
          "description": "Arguments used to call the integration (required).",
          "type": "object",
          "properties": {"order_id": {"type": "string"}},
          "additionalProperties": true,
          "required": ["order_id"]
        },
        "next_reply": {"type": "string", "description": "What the assistant should say next (no second LLM call). Variables like {{.firstName}} are allowed."}
      },
      "required": ["args", "next_reply", "wait_reply"],
      "additionalProperties": true
    },
    "strict": false
  })"));
}

TEST(IntegrationToolDef, CodexToolWithTheStoredDefaultSchema) {
  IntegrationTool tool;
  tool.name = "lookup_order";
  tool.description = "Look up an order.";
  tool.args_required_json = R"(["order_id"])";
  // With use_codex_response set, next_reply drops out of both properties and required. Four intent
  // properties are appended after the tool's own, and fields_required and why_api_was_called are
  // added to the required list.
  tool.use_codex_response = true;
  EXPECT_EQ(dump_json(integration_tool_def(tool)), canonical(R"({
    "type": "function",
    "name": "lookup_order",
    "description": "Look up an order. This tool calls an external HTTP API and maps selected response fields into conversation metadata. If Codex mode is enabled, the backend runs a Codex agent to generate a result string, and the main chat model will rephrase it.",
    "parameters": {
      "type": "object",
      "properties": {
        "wait_reply": {"type": "string", "description": "Short filler message to say while the tool runs (not used for set_metadata)."},
        "args": {
          "description": "Arguments used to call the integration (required).",
          "type": "object",
          "properties": {
            "order_id": {"type": "string"},
            "fields_required": {"type": "string"},
            "why_api_was_called": {"type": "string"},
            "what_to_search_for": {"type": "string"},
            "why_to_search_for": {"type": "string"}
          },
          "additionalProperties": true,
          "required": ["order_id", "fields_required", "why_api_was_called"]
        }
      },
      "required": ["args", "wait_reply"],
      "additionalProperties": true
    },
    "strict": false
  })"));
}

TEST(IntegrationToolDef, ArgumentSchemaForms) {
  struct Case {
    const char* label;
    IntegrationTool tool;
    const char* expected_args;
  };
  // The labels state each rule. An empty explicit schema counts as absent. Invalid JSON gives
  // empty properties. A schema's own description replaces the default. Required names add string
  // properties and required entries after the existing ones. A non-object schema with names is
  // joined to a generated object through allOf. In codex mode, an existing intent property keeps
  // its definition. An array schema without names ends up nested in allOf twice, the outer object
  // carrying the described intent properties. With names, the intent properties go into an object
  // built around the allOf.
  const Case cases[] = {
      {"an empty explicit schema counts as absent", make_tool("{}", R"(["a", "b"])"),
       R"({"description": "Arguments used to call the integration (required).", "type": "object",
           "properties": {"a": {"type": "string"}, "b": {"type": "string"}}, "required": ["a", "b"],
           "additionalProperties": true})"},
      {"invalid schema text and no names", make_tool("{oops", "not json"),
       R"({"description": "Arguments used to call the integration (required).", "type": "object",
           "properties": {}, "required": [], "additionalProperties": true})"},
      {"the schema's own description wins; no names leaves it as stored",
       make_tool(R"({"description": "Order lookup input", "type": "object", "properties": {"id": {"type": "integer"}}})", "[]"),
       R"({"description": "Order lookup input", "type": "object", "properties": {"id": {"type": "integer"}}})"},
      {"required names are added beside the explicit ones",
       make_tool(R"({"type": "object", "properties": {"id": {"type": "integer"}}, "required": ["id"]})", R"(["id", "zip"])"),
       R"({"description": "Arguments used to call the integration (required).", "type": "object",
           "properties": {"id": {"type": "integer"}, "zip": {"type": "string"}}, "required": ["id", "zip"],
           "additionalProperties": true})"},
      {"an array schema with names takes the allOf form", make_tool(R"({"type": "array"})", R"(["a"])"),
       R"({"description": "Arguments used to call the integration (required).",
           "allOf": [{"type": "array"},
                     {"type": "object", "properties": {"a": {"type": "string"}}, "required": ["a"],
                      "additionalProperties": true}]})"},
      {"codex: existing intent properties win over the generated ones",
       make_tool(R"({"type": "object", "properties": {"fields_required": {"type": "string", "description": "mine"}}})", "[]", true),
       R"({"description": "Arguments used to call the integration (required).", "type": "object",
           "properties": {"fields_required": {"type": "string", "description": "mine"},
                          "why_api_was_called": {"type": "string"},
                          "what_to_search_for": {"type": "string"}, "why_to_search_for": {"type": "string"}},
           "required": ["fields_required", "why_api_was_called"], "additionalProperties": true})"},
      {"codex: an array schema without names is wrapped twice", make_tool(R"({"type": "array"})", "[]", true),
       R"({"description": "Arguments used to call the integration (required).",
           "allOf": [
             {"allOf": [{"type": "array"},
                        {"type": "object",
                         "properties": {"fields_required": {"type": "string"}, "why_api_was_called": {"type": "string"}},
                         "required": ["fields_required", "why_api_was_called"], "additionalProperties": true}]},
             {"type": "object",
              "properties": {
                "fields_required": {"type": "string", "description": "Fields required from the HTTP response to craft the final user-facing response."},
                "why_api_was_called": {"type": "string", "description": "User intent or business reason for calling this API."},
                "what_to_search_for": {"type": "string"},
                "why_to_search_for": {"type": "string"}},
              "required": ["fields_required", "why_api_was_called"], "additionalProperties": true}]})"},
      {"codex: an array schema with names becomes an object around its allOf",
       make_tool(R"({"type": "array"})", R"(["a"])", true),
       R"({"description": "Arguments used to call the integration (required).",
           "allOf": [{"type": "array"},
                     {"type": "object", "properties": {"a": {"type": "string"}}, "required": ["a"],
                      "additionalProperties": true}],
           "type": "object",
           "properties": {"fields_required": {"type": "string"}, "why_api_was_called": {"type": "string"},
                          "what_to_search_for": {"type": "string"}, "why_to_search_for": {"type": "string"}},
           "required": ["fields_required", "why_api_was_called"], "additionalProperties": true})"},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE prefixes any failure inside this iteration with the case label.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(args_of(c.tool), canonical(c.expected_args));
  }
}

// Builds the expected max_items property for a cap, which appears both as maximum and inside the
// description text. Parsing and dumping it gives the same compact form that args_of produces, so
// the two compare as strings.
std::string max_items(int cap) {
  return dump_json(Json::parse(R"({"type": "integer", "minimum": 1, "maximum": )" + std::to_string(cap) +
                               R"(, "description": "Optional: stop pagination after collecting this many items (max )" +
                               std::to_string(cap) + R"(). Backend will fetch multiple pages if needed."})"));
}

TEST(IntegrationToolDef, PaginationOffersMaxItemsWithinTheCap) {
  struct Case {
    const char* pagination;
    int cap;  // 0: no max_items property
  };
  // Per the rows, caps above 50000 clamp to 50000, including one too large for 64 bits. Zero,
  // negative, missing, null, non-numeric and array caps fall back to 5000. Numeric strings are
  // trimmed and parsed, but "12.5" as text falls back, while 12.9 as a number truncates to 12. The
  // property appears only when the pagination text is an object with a non-blank string
  // items_path.
  const Case cases[] = {
      {R"({"items_path": "data", "max_items_cap": 100000})", 50000},
      {R"({"items_path": "data", "max_items_cap": 50000})", 50000},
      {R"({"items_path": "data", "max_items_cap": 0})", 5000},
      {R"({"items_path": "data", "max_items_cap": -7})", 5000},
      {R"({"items_path": "data", "max_items_cap": 1})", 1},
      {R"({"items_path": "data"})", 5000},
      {R"({"items_path": "data", "max_items_cap": null})", 5000},
      {R"({"items_path": "data", "max_items_cap": "250"})", 250},
      {R"({"items_path": "data", "max_items_cap": " 300 "})", 300},
      {R"({"items_path": "data", "max_items_cap": "12.5"})", 5000},
      {R"({"items_path": "data", "max_items_cap": "many"})", 5000},
      {R"({"items_path": "data", "max_items_cap": 12.9})", 12},
      {R"({"items_path": "data", "max_items_cap": 99999999999999999999})", 50000},
      {R"({"items_path": "data", "max_items_cap": [10]})", 5000},
      {R"({"max_items_cap": 10})", 0},
      {R"({"items_path": "  ", "max_items_cap": 10})", 0},
      {R"({"items_path": null})", 0},
      {R"(["items_path"])", 0},
      {"not json", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pagination);
    // Every case uses an empty explicit schema and the single required name q, so q is the only
    // other property expected.
    Json args = Json::parse(args_of(make_tool("", R"(["q"])", false, c.pagination)));
    if (c.cap == 0) {
      EXPECT_FALSE(args["properties"].contains("max_items"));
    } else {
      // max_items comes after the tool's own properties.
      ASSERT_EQ(args["properties"].size(), 2u);
      EXPECT_EQ(args["properties"].items().begin().key(), "q");
      // Compared as a compact dump, so the key order inside max_items is checked as well.
      EXPECT_EQ(dump_json(args["properties"]["max_items"]), max_items(c.cap));
    }
  }
}

TEST(IntegrationToolDef, PaginationKeepsAnExistingMaxItemsAndFillsAllOfSchemas) {
  const char* paged = R"({"items_path": "data.items", "max_items_cap": 20})";
  // An explicit max_items property is kept as written and none is generated. With no required
  // names, the schema otherwise stays as stored, apart from the default description.
  EXPECT_EQ(args_of(make_tool(R"({"type": "object", "properties": {"max_items": {"type": "integer"}}})", "[]", false,
                              paged)),
            canonical(R"({"description": "Arguments used to call the integration (required).", "type": "object",
                          "properties": {"max_items": {"type": "integer"}}})"));

  // For the allOf form, max_items goes into a top-level properties object beside allOf, as its
  // only entry, with the cap of 20.
  Json args = Json::parse(args_of(make_tool(R"({"type": "array"})", R"(["a"])", false, paged)));
  ASSERT_TRUE(args.contains("allOf"));
  EXPECT_EQ(dump_json(args["properties"]), dump_json(Json{{"max_items", Json::parse(max_items(20))}}));
}

TEST(IntegrationToolDef, NameKeptAndDescriptionTrimmedBeforeTheSuffix) {
  struct Case {
    const char* description;
    bool codex;
    std::string expected;
  };
  // An empty or whitespace-only description leaves only the suffix. Tabs, spaces and newlines at
  // the edges are trimmed, and non-ASCII text passes through unchanged.
  const Case cases[] = {
      {"", false, kPlainSuffix},
      {"   \n", true, kCodexSuffix},
      {"\tFind flights. ", false, std::string("Find flights.") + kPlainSuffix},
      {"Suche Flüge", true, std::string("Suche Flüge") + kCodexSuffix},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    IntegrationTool tool = make_tool("", "[]", c.codex);
    // The name keeps its surrounding spaces, unlike the description.
    tool.name = " Find Flights ";
    tool.description = c.description;
    Json def = integration_tool_def(tool);
    EXPECT_EQ(def["name"], " Find Flights ");
    EXPECT_EQ(def["description"], c.expected);
  }
}

}  // namespace
}  // namespace ombrix
