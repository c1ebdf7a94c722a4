#pragma once
// A small PCRE2 wrapper (UTF-8 mode). Compiled patterns are immutable and may be
// shared between threads; each call uses its own match data.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

struct RegexMatch {
  // Group 0 is the whole match; a group that did not take part is nullopt.
  std::vector<std::optional<std::string>> groups;
  std::size_t begin = 0;  // byte offsets of group 0 in the subject
  std::size_t end = 0;
  const std::string& str(std::size_t group = 0) const;
};

class Regex {
 public:
  enum Flags : unsigned { kNone = 0, kIgnoreCase = 1, kMultiline = 2, kDotAll = 4 };

  // Throws std::invalid_argument with PCRE2's message when the pattern is invalid.
  explicit Regex(std::string_view pattern, unsigned flags = kNone);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // Whole-subject match.
  bool full_match(std::string_view subject) const;
  std::optional<RegexMatch> search(std::string_view subject, std::size_t start = 0) const;
  std::vector<RegexMatch> find_all(std::string_view subject) const;
  std::string replace_all(std::string_view subject,
                          const std::function<std::string(const RegexMatch&)>& replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ombrix
