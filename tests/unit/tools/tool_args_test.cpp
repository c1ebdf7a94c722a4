/*
 * Table-driven checks of three tool argument helpers: reading a JSON list of required argument
 * names, reading a parameters schema that must be a JSON object, and merging required names into a
 * schema. Each test walks a list of cases and traces the input, so a failure names its case.
 * Results are compared either as plain values or as dump_json output against the canonical form of
 * the expected text.
 */
#include "tools/tool_args.hpp"
#include "unit/tools/golden.hpp"

#include <gtest/gtest.h>

namespace ombrix {
namespace {

using test::canonical;
using Names = std::vector<std::string>;

// Anything that is not a JSON array gives no names: empty, blank or broken text, an object, a
// string, a number or null. Array items are trimmed, including non-breaking and ideographic
// spaces, and blank items are dropped. Duplicates and order are kept. Non-string items are written
// as text, so true becomes "True" and null becomes "None".
TEST(ParseRequiredArgsJson, ReadsNamesAndIgnoresWhatIsNotAList) {
  struct Case {
    const char* text;
    Names expected;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"not json", {}},
      {"[\"a\",", {}},
      {R"({"a": 1})", {}},
      {R"("user_id")", {}},
      {"42", {}},
      {"null", {}},
      {"[]", {}},
      {R"(["user_id", " city ", "", "  ", "user_id"])", {"user_id", "city", "user_id"}},
      {R"( ["b", "a"] )", {"b", "a"}},
      {R"(["\u00a0name\u3000"])", {"name"}},
      {R"([1, true, null, 2.5])", {"1", "True", "None", "2.5"}},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE attaches the input text to any failure in this iteration, so one failing case
    // among many can be identified.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_required_args_json(c.text), c.expected);
  }
}

// Only a JSON object gives a value. An array, a quoted string holding braces, null, a number, and
// blank or broken text give none. Whitespace around a valid object is accepted.
TEST(ParseParametersSchemaJson, KeepsOnlyObjects) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: absent
  };
  const Case cases[] = {
      {"", nullptr},
      {"  ", nullptr},
      {"{", nullptr},
      {"not json", nullptr},
      {"[]", nullptr},
      {R"("{}")", nullptr},
      {"null", nullptr},
      {"3", nullptr},
      {"{}", "{}"},
      {R"( {"type": "object", "properties": {"q": {"type": "string"}}} )",
       R"({"type": "object", "properties": {"q": {"type": "string"}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_parameters_schema_json(c.text);
    if (c.expected == nullptr) {
      EXPECT_FALSE(parsed.has_value());
    } else {
      // ASSERT ends this case before an empty optional is dereferenced.
      ASSERT_TRUE(parsed.has_value());
      // The parsed object is serialised again and compared with the canonical expected text, so
      // the outer spaces in the input do not count.
      EXPECT_EQ(dump_json(*parsed), canonical(c.expected));
    }
  }
}

// With no names the schema comes back untouched. Otherwise each name becomes a string property
// unless one already exists, and is appended to required only if absent, so names b, a on required
// ["a"] give ["a", "b"]. An existing additionalProperties is kept and a missing one is set to
// true. A schema of another type with no properties object is not edited but wrapped: allOf holds
// the original and a new object schema.
TEST(AppendRequiredNames, ExtendsObjectSchemasAndWrapsOthers) {
  struct Case {
    const char* label;
    const char* schema;
    Names names;
    const char* expected;
  };
  // In the fourth case the names x, x give a single required entry, so a name given twice is not
  // repeated.
  const Case cases[] = {
      {"no names: unchanged, even for a non-object type", R"({"type": "array"})", {}, R"({"type": "array"})"},
      {"existing properties and required are kept in order",
       R"({"type": "object", "properties": {"a": {"type": "integer"}}, "required": ["a"], "additionalProperties": false})",
       {"b", "a"},
       R"({"type": "object", "properties": {"a": {"type": "integer"}, "b": {"type": "string"}},
           "required": ["a", "b"], "additionalProperties": false})"},
      {"untyped schema becomes an object; new keys go after the old ones",
       R"({"description": "d"})", {"x"},
       R"({"description": "d", "type": "object", "properties": {"x": {"type": "string"}}, "required": ["x"],
           "additionalProperties": true})"},
      {"required that is not a list is replaced",
       R"({"type": "object", "properties": {}, "required": "x"})", {"x", "x"},
       R"({"type": "object", "properties": {"x": {"type": "string"}}, "required": ["x"], "additionalProperties": true})"},
      {"properties that are not an object are replaced for an object type",
       R"({"type": "object", "properties": [1]})", {"x"},
       R"({"type": "object", "properties": {"x": {"type": "string"}}, "required": ["x"], "additionalProperties": true})"},
      {"a properties object wins over another type",
       R"({"type": "array", "properties": {"p": {}}})", {"x"},
       R"({"type": "object", "properties": {"p": {}, "x": {"type": "string"}}, "required": ["x"],
           "additionalProperties": true})"},
      {"another type without properties is wrapped", R"({"type": "array"})", {"a", "b"},
       R"({"allOf": [{"type": "array"}, {"type": "object", "properties": {"a": {"type": "string"}, "b": {"type": "string"}},
                                          "required": ["a", "b"], "additionalProperties": true}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The schema text is parsed here, so each case starts from a fresh value.
    EXPECT_EQ(dump_json(append_required_names(Json::parse(c.schema), c.names)), canonical(c.expected));
  }
}

}  // namespace
}  // namespace ombrix
