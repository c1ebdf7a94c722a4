// Wraps PCRE2 with two compiled programs per pattern: one for searching from any offset and an
// anchored copy ending in \z for whole-subject matches. Every match call creates and frees its own
// match data and copies the groups into RegexMatch strings, so no match state is shared between
// calls. find_all calls search repeatedly, and replace_all splices replacement text between the
// matches find_all returns.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "common/regex.hpp"

#include <pcre2.h>

#include <stdexcept>

namespace ombrix {

namespace {
// Returned by str for missing groups, so it can hand out a reference without each match storing an
// empty string.
const std::string kEmpty;
}

const std::string& RegexMatch::str(std::size_t group) const {
  return group < groups.size() && groups[group] ? *groups[group] : kEmpty;
}

struct Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_code* anchored = nullptr;
  ~Impl() {
    pcre2_code_free(code);
    pcre2_code_free(anchored);
  }
};

namespace {

pcre2_code* compile(std::string_view pattern, uint32_t options) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                                   &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    // The offset is where PCRE2 stopped reading the pattern, in code units.
    throw std::invalid_argument("invalid regular expression at " + std::to_string(offset) + ": " +
                                reinterpret_cast<const char*>(message));
  }
  // The JIT result is not checked; pcre2_match runs JIT code when it exists and interprets the
  // pattern otherwise.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return code;
}

std::optional<RegexMatch> run(const pcre2_code* code, std::string_view subject, std::size_t start) {
  if (start > subject.size()) return std::nullopt;
  // Match data sized from the pattern holds one offset pair per capture group plus group 0, so any
  // successful match fits and rc is positive.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0, data,
                             nullptr);
  std::optional<RegexMatch> result;
  // Negative codes, no match among them, leave the result empty.
  if (rc > 0) {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    const uint32_t pairs = pcre2_get_ovector_count(data);
    RegexMatch match;
    for (uint32_t i = 0; i < pairs; ++i) {
      if (ovector[2 * i] == PCRE2_UNSET) {
        match.groups.emplace_back(std::nullopt);
      } else {
        match.groups.emplace_back(std::string(subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i])));
      }
    }
    match.begin = ovector[0];
    match.end = ovector[1];
    result = std::move(match);
  }
  pcre2_match_data_free(data);
  return result;
}

}  // namespace

Regex::Regex(std::string_view pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
  // PCRE2_MATCH_INVALID_UTF lets subjects containing invalid UTF-8 be matched instead of making
  // the match fail.
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (flags & kIgnoreCase) options |= PCRE2_CASELESS;
  if (flags & kMultiline) options |= PCRE2_MULTILINE;
  if (flags & kDotAll) options |= PCRE2_DOTALL;
  impl_->code = compile(pattern, options);
  // The non-capturing group makes \z apply to every alternative: for "a|ab" against "ab", "a|ab\z"
  // would accept "a" alone, whereas "(?:a|ab)\z" backtracks into "ab". Group numbers stay the same
  // as in `code`.
  impl_->anchored = compile("(?:" + std::string(pattern) + ")\\z", options | PCRE2_ANCHORED);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::full_match(std::string_view subject) const { return run(impl_->anchored, subject, 0).has_value(); }

std::optional<RegexMatch> Regex::search(std::string_view subject, std::size_t start) const {
  return run(impl_->code, subject, start);
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> matches;
  std::size_t pos = 0;
  while (auto match = search(subject, pos)) {
    // An empty match advances one byte so it is not found again; for "x*" on "ab" matches are
    // taken at 0, 1 and 2, and the last moves pos to 3 and ends the loop.
    pos = match->end > match->begin ? match->end : match->end + 1;
    matches.push_back(std::move(*match));
    if (pos > subject.size()) break;
  }
  return matches;
}

std::string Regex::replace_all(std::string_view subject,
                               const std::function<std::string(const RegexMatch&)>& replacement) const {
  std::string out;
  std::size_t copied = 0;
  for (const auto& match : find_all(subject)) {
    out.append(subject.substr(copied, match.begin - copied));
    out += replacement(match);
    // Matches arrive in order and do not overlap, so `copied` only moves forward and the text
    // between matches is copied unchanged.
    copied = match.end;
  }
  out.append(subject.substr(copied));
  return out;
}

}  // namespace ombrix
