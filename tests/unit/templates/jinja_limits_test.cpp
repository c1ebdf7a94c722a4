// The renderer's guarantees beyond the reference engine: bounded work, empty
// output on every failure, and the metadata shorthand rewrite.
#include "templates/jinja_template.hpp"

#include <gtest/gtest.h>

using namespace ombrix;

// Checks the renderer's behaviour beyond plain conformance. Templates that exceed the iteration,
// output, repetition, range, integer or nesting limits, or that use tags the engine does not
// support, must render to an empty string rather than to partial output. Work just below those
// limits must still render in full. The shorthand test pins exactly where expand_meta_shorthand
// inserts meta, and the last test checks that values taken from the context are inserted literally
// rather than rendered again.
TEST(JinjaLimits, RunawayTemplatesRenderEmpty) {
  const Json ctx = {{"meta", Json::object()}};
  const struct {
    const char* name;
    const char* tmpl;
  } cases[] = {
      {"nested loops past the iteration cap", "{% for a in range(1000) %}{% for b in range(1000) %}x{% endfor %}{% endfor %}"},
      {"output past 1 MB", "{% for a in range(20000) %}{{ 'abcdefghij' * 10 }}{% endfor %}"},
      {"string repetition past the build cap", "{{ 'x' * 100000000 }}"},
      {"range past the sandbox cap", "{% for i in range(1000000) %}{% endfor %}"},
      {"integer overflow", "{{ 10 ** 30 }}"},
      {"deep nesting", "{{ ((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))) }}"},
  };
  // Every case must come back as an exactly empty string; the streamed case name identifies which
  // limit failed to trip.
  for (const auto& c : cases) EXPECT_EQ(render_jinja_template(c.tmpl, ctx), "") << c.name;
}

TEST(JinjaLimits, WorkJustUnderTheCapsStillRenders) {
  // 100 × 900 = 90,000 inner iterations, each writing one x, gives exactly 90,000 bytes. The
  // nested-loop case above reaches 1000 × 1000 = 1,000,000 iterations and is the one that renders
  // empty.
  const std::string out = render_jinja_template("{% for a in range(100) %}{% for b in range(900) %}x{% endfor %}{% endfor %}", Json::object());
  EXPECT_EQ(out.size(), 90000u);
  // 2 ** 62 still fits in a signed 64-bit integer, unlike 10 ** 30 above, so it renders as its
  // exact decimal value.
  EXPECT_EQ(render_jinja_template("{{ 2 ** 62 }}", Json::object()), "4611686018427387904");
}

TEST(JinjaLimits, TagsOutsideTheSubsetRenderEmpty) {
  // Macros, includes and other tags are not part of the engine; a template using
  // them fails as a whole instead of rendering partially.
  for (const char* tmpl : {"{% macro m() %}x{% endmacro %}{{ m() }}", "a{% include 'x' %}", "{% block b %}x{% endblock %}",
                           "{% with a = 1 %}{{ a }}{% endwith %}", "{% set ns.x = 1 %}"})
    EXPECT_EQ(render_jinja_template(tmpl, Json::object()), "") << tmpl;
}

TEST(JinjaShorthand, RewritesOnlyDotsThatStartAName) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"{{.firstName}}", "{{meta.firstName}}"},
      {"{% if .vip %}", "{% if meta.vip %}"},
      {"response.data 3.5 a_.b", "response.data 3.5 a_.b"},
      {"see .env", "see meta.env"},
      {"x[0].id (a).b", "x[0]meta.id (a)meta.b"},
      {". .9 ..a", ". .9 .meta.a"},
  };
  // Per the table, a dot gets meta only when a letter follows it and no letter, digit or
  // underscore comes before it. After ] or ) it is rewritten. In 3.5 and a_.b it is not, a lone
  // dot or .9 stays as written, and in ..a only the second dot is rewritten.
  for (const auto& c : cases) EXPECT_EQ(expand_meta_shorthand(c.in), c.out) << c.in;
}

TEST(JinjaTemplate, ContextValuesAreNotReinterpretedAsTemplates) {
  const Json ctx = {{"meta", {{"name", "{{ meta.secret }}{% if true %}x{% endif %}"}, {"secret", "s"}}}};
  // The inserted name value holds template syntax that would render s and x if evaluated again.
  // The expected output keeps it verbatim, so substitution happens in a single pass.
  EXPECT_EQ(render_jinja_template("Hi {{ .name }}", ctx), "Hi {{ meta.secret }}{% if true %}x{% endif %}");
  // An empty template gives an empty string, the same result that signals failure above.
  EXPECT_EQ(render_jinja_template("", ctx), "");
}
