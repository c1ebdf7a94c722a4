/*
 * Pins the behaviour of the path-placeholder templater. render_template replaces each {{...}} with
 * the value its path names. eval_template_value keeps that value's JSON type when the template is
 * a single placeholder. resolve_expr and resolve_path expose the lookup on its own. A path starts
 * at a root name in the context, or at a leading dot that reads meta (or the whole context when
 * there is no meta object), then follows dotted keys and bracketed array indices. Missing or
 * mistyped steps give nothing and render as empty text, while malformed braces stay as written.
 * safe_json_loads accepts only a whole JSON object.
 */
#include "templates/path_template.hpp"

#include <gtest/gtest.h>

using namespace ombrix;

namespace {

// Parsed once on first use and shared by every test as a const reference. It mixes the key kinds
// the tables rely on: non-ASCII keys, a key containing a space, numeric-string keys, and a value
// that itself looks like a placeholder.
const Json& sample_ctx() {
  static const Json ctx = Json::parse(R"({
    "meta": {"plan": "gold", "firstName": "Ada", "user": {"name": "Lin", "first name": "x"}, "ünï": "é"},
    "args": {"n": 3, "ok": true, "tags": ["a", "b"], "x": null, "f": 1.5, "obj": {"k": "v", "é": "ü"},
             "tpl": "{{args.n}}", "codes": {"0": "zero", "-1": "minus"}, "first": {"name": "F"}},
    "response": {"items": [{"id": 7}, {"id": 8}], "data": {"items": [{"id": "d0"}]}}
  })");
  return ctx;
}

}  // namespace

TEST(PathTemplate, RenderTable) {
  // With an array under the root name, response[0] is not a valid lookup, while response.[0]
  // indexes the array.
  const Json array_response = {{"response", Json::array({"first", "second"})}};
  // Has no meta object, so a leading dot has to fall back to the top-level keys.
  const Json no_meta = {{"plan", "top"}};
  const struct {
    const char* tmpl;
    std::string want;
    const Json* ctx;
  } cases[] = {
      {"Plan: {{.plan}}.", "Plan: gold.", nullptr},
      {"Plan: {{.missing}}.", "Plan: .", nullptr},
      {"{{ meta }}", R"({"plan": "gold", "firstName": "Ada", "user": {"name": "Lin", "first name": "x"}, "ünï": "é"})", nullptr},
      {"{{.}}", R"({"plan": "gold", "firstName": "Ada", "user": {"name": "Lin", "first name": "x"}, "ünï": "é"})", nullptr},
      {"{{args.n}}|{{args.ok}}|{{args.tags}}|{{args.x}}|{{args.f}}", R"(3|true|["a", "b"]||1.5)", nullptr},
      {"{{args.obj}}", R"({"k": "v", "é": "ü"})", nullptr},
      {"{{response.items.0.id}}", "", nullptr},
      {"{{response.items[0].id}}/{{response.items[1].id}}/{{response.items[2].id}}", "7/8/", nullptr},
      {"{{response.data.items[0].id}}", "d0", nullptr},
      {"{{args.codes.0}}|{{args.codes[0]}}|{{args.codes[-1]}}", "zero||minus", nullptr},
      {"{{response[0]}}|{{response.[0]}}|{{response.[1]}}", "|first|second", &array_response},
      {"{{args.tpl}}", "{{args.n}}", nullptr},  // inserted literally, never re-scanned
      {"{{a}b}}", "{{a}b}}", nullptr},
      {"{{}} {{ }} {{   }}", "{{}}  ", nullptr},
      {"{{ args.n }} {{args .n}}", "3 ", nullptr},  // the root name is taken literally
      {"{{args..n.}}", "3", nullptr},                 // empty segments are ignored
      {"{{ .user.name }} {{.user.first name}}", "Lin ", nullptr},  // `first name` is two keys
      {"{{args.first name}}", "F", nullptr},
      {"{{args.tags[1]}} {{args.tags[9999999999999999999999]}}", "b ", nullptr},
      {"{{{args.n}}", "", nullptr},  // the expression is `{args.n`: an unknown root
      {"{{args.n}}{{args.n}}}", "33}", nullptr},
      {"{{nope.x}}{{nope}}", "", nullptr},
      {"{{.plan}}", "top", &no_meta},  // without a `meta` object, `.` reads the context
      {"{{ .ünï }}", "", nullptr},     // non-ASCII letters are skipped, leaving an empty path
      {"no placeholders {here}", "no placeholders {here}", nullptr},
      {"", "", nullptr},
  };
  // Cases without their own context run against sample_ctx. The rows show, for example, that .0 is
  // a key lookup that fails on an array while [0] indexes it. Strings come out unquoted, null
  // renders empty, and arrays and objects are dumped as JSON with a space after each separator.
  for (const auto& c : cases) EXPECT_EQ(render_template(c.tmpl, c.ctx ? *c.ctx : sample_ctx()), c.want) << c.tmpl;
}

TEST(PathTemplate, EvalValueKeepsTypesForASinglePlaceholder) {
  const Json& ctx = sample_ctx();
  // Whitespace around a lone placeholder is ignored, and the array comes back as a JSON value, not
  // as text.
  EXPECT_EQ(eval_template_value("  {{response.items}}  ", ctx), Json::parse(R"([{"id": 7}, {"id": 8}])"));
  EXPECT_EQ(eval_template_value("{{args.n}}", ctx), Json(3));
  EXPECT_EQ(eval_template_value("{{args.ok}}", ctx), Json(true));
  // A null value is kept apart from a missing one: null gives Json(nullptr), while a missing path
  // or an empty template gives nullopt.
  EXPECT_EQ(eval_template_value("{{args.x}}", ctx), Json(nullptr));
  EXPECT_EQ(eval_template_value("{{response.missing}}", ctx), std::nullopt);
  EXPECT_EQ(eval_template_value("", ctx), std::nullopt);
  // With surrounding text, or with more than one placeholder, the result is the rendered string
  // with its whitespace kept.
  EXPECT_EQ(eval_template_value("id={{args.n}}", ctx), Json("id=3"));
  EXPECT_EQ(eval_template_value(" {{args.n}} {{args.n}}", ctx), Json(" 3 3"));
  // Text with no placeholder comes back unchanged as a string, spaces included.
  EXPECT_EQ(eval_template_value("  plain  ", ctx), Json("  plain  "));
}

TEST(PathTemplate, ResolveExprAndPath) {
  const Json& ctx = sample_ctx();
  EXPECT_EQ(resolve_expr("args", ctx), ctx["args"]);
  // A lone dot resolves to the meta object itself.
  EXPECT_EQ(resolve_expr(".", ctx), ctx["meta"]);
  EXPECT_EQ(resolve_expr("missing", ctx), std::nullopt);
  EXPECT_EQ(resolve_expr("args.tags[0]", ctx), Json("a"));
  EXPECT_EQ(resolve_expr("args.n.deeper", ctx), std::nullopt);  // key on a non-object
  EXPECT_EQ(resolve_expr("args.obj[0]", ctx), std::nullopt);    // index on a non-array
  const Json list = Json::parse(R"([[1, 2], {"a": [3]}])");
  // An empty path returns the starting value unchanged, and a nullopt start stays nullopt whatever
  // the path.
  EXPECT_EQ(resolve_path(list, ""), list);
  EXPECT_EQ(resolve_path(std::nullopt, "a"), std::nullopt);
  EXPECT_EQ(resolve_path(list, "[0][1]"), Json(2));
  // Spaces around brackets and dots are ignored, so this reads element 1, key a, then element 0.
  EXPECT_EQ(resolve_path(list, " [1] . a [0] "), Json(3));
  // A bare number is a key, so it fails on an array; [2] lies past the end of the two-element
  // list.
  EXPECT_EQ(resolve_path(list, "0"), std::nullopt);
  EXPECT_EQ(resolve_path(list, "[2]"), std::nullopt);
}

TEST(PathTemplate, SafeJsonLoadsAcceptsOnlyObjects) {
  // Whitespace around an object is accepted. Arrays, scalars, null, empty text, broken JSON and
  // trailing text after the object all give nullopt.
  EXPECT_EQ(safe_json_loads(R"( {"a": [1, {"b": null}]} )"), Json::parse(R"({"a": [1, {"b": null}]})"));
  for (const char* bad : {"[1,2]", "", "{bad", "\"text\"", "3", "null", "{\"a\":1} trailing"})
    EXPECT_EQ(safe_json_loads(bad), std::nullopt) << bad;
}
