/*
 * Unit tests for the shared helpers: JSON dump and parse, UTF-8 text operations, time formatting
 * and parsing, UUID generation and parsing, the Regex wrapper, and run_process with its exit
 * codes, pipes, time-outs and environment.
 */
#include "common/json.hpp"
#include "common/process.hpp"
#include "common/regex.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "common/uuid.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace ombrix;

TEST(Json, DumpKeepsNonAsciiAndReplacesInvalidUtf8) {
  Json doc = {{"b", "héllo"}, {"a", 1}};
  // "b" stays before "a", so the dump keeps insertion order rather than sorting the keys.
  EXPECT_EQ(dump_json(doc), "{\"b\":\"héllo\",\"a\":1}");
  // The lone invalid byte becomes the three-byte encoding of U+FFFD, and the "x" before it is
  // kept.
  EXPECT_EQ(dump_json(Json(std::string("x\xff"))), "\"x\xEF\xBF\xBD\"");
  EXPECT_EQ(dump_json_spaced(Json::parse(R"({"a":[1,{"b":null}],"c":"é"})")), R"({"a": [1, {"b": null}], "c": "é"})");
}

TEST(Json, ParseNeverThrows) {
  EXPECT_FALSE(parse_json("{bad").has_value());
  // "[1]" is valid JSON, yet the test expects the object fallback because the result is an array,
  // not an object.
  EXPECT_EQ(parse_json_or("[1]", Json::object()), Json::object());
  EXPECT_EQ(parse_json_or("{\"a\":1}", Json::object())["a"], 1);
}

TEST(Text, CharacterOperations) {
  const std::string s = "añb😀c";
  // This counts code points rather than bytes: a, ñ, b, 😀 and c make 5.
  EXPECT_EQ(utf8_length(s), 5u);
  // Cutting at 4 code points keeps the four-byte emoji whole.
  EXPECT_EQ(utf8_cut(s, 4), "añb😀");
  EXPECT_EQ(utf8_cut(s, 99), s);
  // The invalid byte counts as one character, so a, \xff and b make 3.
  EXPECT_EQ(utf8_length(std::string("a\xff" "b")), 3u);
  struct Case { std::string in, out; };
  // Trimming also removes the no-break space, the ideographic space and the paragraph separator,
  // but keeps the inner space.
  for (const auto& c : std::vector<Case>{{"  x  ", "x"}, {"\u00a0\u3000x y\u2029", "x y"}, {"\t\n", ""}, {"é", "é"}}) {
    EXPECT_EQ(utf8_trim(c.in), c.out) << c.in;
  }
}

TEST(Time, FormatsAndParses) {
  using namespace std::chrono;
  const UtcTime t = sys_days{year{2024} / 3 / 5} + hours{7} + minutes{8} + seconds{9} + microseconds{12};
  // The database form uses a space and six fraction digits; the ISO form uses "T" and, as the next
  // check shows, drops a zero fraction.
  EXPECT_EQ(format_db_time(t), "2024-03-05 07:08:09.000012");
  EXPECT_EQ(format_iso_time(t), "2024-03-05T07:08:09.000012");
  EXPECT_EQ(format_iso_time(t - microseconds{12}), "2024-03-05T07:08:09");
  EXPECT_EQ(parse_time("2024-03-05 07:08:09.000012"), t);
  // The parser accepts both spellings, including a trailing "Z".
  EXPECT_EQ(parse_time("2024-03-05T07:08:09.000012Z"), t);
  EXPECT_FALSE(parse_time("2024-13-05").has_value());
  EXPECT_FALSE(parse_time("yesterday").has_value());
}

TEST(Uuid, Version4AndSpellings) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const auto id = new_uuid_hex();
    ASSERT_EQ(id.size(), 32u);
    // In 32 hex digits without hyphens, index 12 is the version digit and index 16 must be 8, 9, a
    // or b.
    EXPECT_EQ(id[12], '4');
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
  const std::string hex = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(uuid_hyphenated(hex), "01234567-89ab-cdef-0123-456789abcdef");
  // Uppercase, braces and a "urn:uuid:" prefix are all normalised to 32 lowercase hex digits.
  for (const char* ok : {"01234567-89AB-cdef-0123-456789abcdef", "0123456789abcdef0123456789abcdef",
                         "{01234567-89ab-cdef-0123-456789abcdef}", "urn:uuid:01234567-89ab-cdef-0123-456789abcdef"}) {
    EXPECT_EQ(parse_uuid_hex(ok), hex) << ok;
  }
  // The rejected forms include 31 digits and a hyphen in the wrong place.
  for (const char* bad : {"", "xyz", "01234567-89ab-cdef-0123-456789abcde", "0123456789ab-cdef-0123-456789abcdef0"}) {
    EXPECT_FALSE(parse_uuid_hex(bad).has_value()) << bad;
  }
}

TEST(Regex, SearchReplaceAndErrors) {
  Regex re(R"(\{\{\s*([a-z.]+)\s*\}\})");
  auto m = re.search("hi {{ name }}!");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->str(1), "name");
  EXPECT_EQ(re.replace_all("{{a}}-{{b}}", [](const RegexMatch& x) { return "<" + x.str(1) + ">"; }), "<a>-<b>");
  // full_match needs the whole string to match, so "aab" fails while "AAA" passes with
  // ignore-case.
  EXPECT_TRUE(Regex("a+", Regex::kIgnoreCase).full_match("AAA"));
  EXPECT_FALSE(Regex("a+").full_match("aab"));
  EXPECT_THROW(Regex("("), std::invalid_argument);
}

TEST(Process, ExitCodesOutputAndInput) {
  // cat copies stdin to stdout, so "hello" comes back, and "err" goes to stderr before exit 3.
  auto r = run_process({"sh", "-c", "cat; echo err >&2; exit 3"}, {.stdin_data = "hello"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "hello");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_FALSE(r.timed_out);

  auto signalled = run_process({"sh", "-c", "kill -TERM $$"});
  // Death by a signal gives the negated signal number: SIGTERM 15 becomes -15.
  EXPECT_EQ(signalled.exit_code, -15);

  auto missing = run_process({"surely-not-a-program-ombrix"});
  EXPECT_TRUE(missing.exec_failed);
  EXPECT_EQ(missing.exit_code, 127);
}

TEST(Process, LargeOutputOnBothPipesDoesNotDeadlock) {
  // A million bytes on each pipe is more than a pipe buffer holds, so both pipes have to be
  // drained at once or the child blocks.
  auto r = run_process({"sh", "-c", "head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.size(), 1000000u);
  EXPECT_EQ(r.err.size(), 1000000u);
}

TEST(Process, TimeoutKillsTheWholeGroup) {
  test::TempDir dir;
  const auto marker = dir.path() / "grandchild-alive";
  // The grandchild would write the marker after the time-out if it survived.
  auto r = run_process({"sh", "-c", "(sleep 2; touch " + marker.string() + ") & sleep 30"},
                       {.timeout = std::chrono::milliseconds(300)});
  EXPECT_TRUE(r.timed_out);
  // -9 is SIGKILL, the signal the time-out sends.
  EXPECT_EQ(r.exit_code, -9);
  ::sleep(3);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Process, ExtraEnvironmentAndPathLookup) {
  test::TempDir dir;
  test::write_script(dir.path(), "fakeprog", "echo fake:$GREETING");
  // The temporary folder comes first on PATH, so "fakeprog" is found by name and prints "fake:hi".
  auto r = run_process({"fakeprog"}, {.extra_environment = {"PATH=" + test::path_with(dir.path()), "GREETING=hi"}});
  EXPECT_EQ(r.out, "fake:hi\n");
}
