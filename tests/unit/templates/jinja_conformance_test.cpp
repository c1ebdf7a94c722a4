// Conformance of the Jinja-syntax renderer with the reference engine: every row
// of jinja_vectors/vectors.json (regenerate with jinja_vectors/generate.py).
#include "templates/jinja_template.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace ombrix;

namespace {

// Renders every case row in the vectors file through render_jinja_template and compares each
// output with the expected string recorded from the reference engine. load_vectors reads the file
// from the source tree at run time and parses it. The test then walks the cases array, using a
// row's own context or else the file's default_context, and reports every mismatch before a final
// count check.
Json load_vectors() {
  const std::string text = test::read_file(std::string(OMBRIX_SOURCE_DIR) + "/tests/unit/templates/jinja_vectors/vectors.json");
  return Json::parse(text);
}

}  // namespace

TEST(JinjaConformance, MatchesReferenceVectors) {
  const Json vectors = load_vectors();
  const Json& cases = vectors.at("cases");
  // The size floor catches an empty or truncated vectors file, which would otherwise let the loop
  // pass with almost nothing checked.
  ASSERT_GT(cases.size(), 100u);
  int failures = 0;
  for (const auto& row : cases) {
    // A row's own context replaces the shared default_context as a whole; the two are not merged.
    const Json& ctx = row.contains("context") ? row.at("context") : vectors.at("default_context");
    const std::string got = render_jinja_template(row.at("template").get<std::string>(), ctx);
    const std::string want = row.at("expected").get<std::string>();
    // Mismatches are counted and reported with ADD_FAILURE instead of asserting, so one run lists
    // every diverging row. Square brackets around the expected and actual text make leading or
    // trailing whitespace visible.
    if (got != want) {
      ++failures;
      ADD_FAILURE() << row.at("name").get<std::string>() << "\n  template: " << row.at("template").get<std::string>()
                    << "\n  expected: [" << want << "]\n  got:      [" << got << "]";
    }
  }
  // Adds one overall failure when any row diverged, so the total sits beside the per-row reports.
  EXPECT_EQ(failures, 0);
}
