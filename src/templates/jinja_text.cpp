/*
 * Implements the string helpers behind the filters and tests: case mapping, strip, replace, split
 * and the lower/upper checks. Text is treated as UTF-8. ASCII bytes go through the C
 * `toupper`/`tolower`, while other characters are decoded to code points and mapped with a private
 * wide-character locale. Strip and the whitespace split work on the per-character pieces from
 * `utf8_chars`. `text_replace` charges the bytes it produces to the caller's Budget.
 */
#include "templates/jinja_filters.hpp"

#include "common/text.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace ombrix::jinja {

namespace {

// Case mapping follows the C library's Unicode tables; a private locale object
// keeps the process-wide locale untouched.
locale_t unicode_locale() {
  // The locale is built once on first use. If "C.UTF-8" cannot be created, it falls back to "C".
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

char32_t decode_char(const std::string& ch) {
  const auto lead = static_cast<unsigned char>(ch[0]);
  if (ch.size() == 1) return lead;
  // The lead byte's payload mask depends on the sequence length. For example, the two bytes C3 A9
  // give (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = lead & (ch.size() == 2 ? 0x1F : ch.size() == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < ch.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(ch[i]) & 0x3F);
  return cp;
}

// A one-byte piece at or above 0x80 is not a whole character, and `map_char` returns it unchanged.
bool valid_char(const std::string& ch) { return ch.size() > 1 || static_cast<unsigned char>(ch[0]) < 0x80; }

std::string map_char(const std::string& ch, bool upper) {
  if (!valid_char(ch)) return ch;
  const char32_t cp = decode_char(ch);
  if (upper && cp == 0xDF) return "SS";  // ß has no single upper-case letter
  const auto mapped = upper ? towupper_l(static_cast<wint_t>(cp), unicode_locale())
                            : towlower_l(static_cast<wint_t>(cp), unicode_locale());
  std::string out;
  append_utf8(out, static_cast<char32_t>(mapped));
  return out;
}

std::string map_text(const std::string& text, bool upper) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += upper ? static_cast<char>(std::toupper(c)) : static_cast<char>(std::tolower(c));
      ++i;
      continue;
    }
    // Running `utf8_cut` over a window of at most four bytes gives the byte length of the next
    // character, and the loop advances by that length.
    const std::size_t n = utf8_cut(std::string_view(text).substr(i, 4), 1).size();
    out += map_char(text.substr(i, n), upper);
    i += n;
  }
  return out;
}

bool is_space_char(const std::string& ch) { return utf8_trim(ch).empty(); }

}  // namespace

std::string text_upper(const std::string& text) { return map_text(text, true); }
std::string text_lower(const std::string& text) { return map_text(text, false); }

// Only the first character is upper-cased and the rest is lower-cased, so "hELLO" becomes "Hello".
std::string text_capitalize(const std::string& text) {
  if (text.empty()) return text;
  const std::size_t n = utf8_cut(text, 1).size();
  return map_text(text.substr(0, n), true) + map_text(text.substr(n), false);
}

// When `chars` is null, whitespace as judged by `utf8_trim` is stripped. Otherwise any whole UTF-8
// character listed in `chars` is stripped. `left` and `right` choose which ends are trimmed.
std::string text_strip(const std::string& text, const std::string* chars, bool left, bool right) {
  const auto chars_list = utf8_chars(text);
  std::vector<std::string> strip_set;
  if (chars) strip_set = utf8_chars(*chars);
  const auto strip = [&](const std::string& ch) {
    if (!chars) return is_space_char(ch);
    for (const auto& s : strip_set)
      if (s == ch) return true;
    return false;
  };
  std::size_t begin = 0, end = chars_list.size();
  if (left)
    while (begin < end && strip(chars_list[begin])) ++begin;
  if (right)
    while (end > begin && strip(chars_list[end - 1])) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) out += chars_list[i];
  return out;
}

std::string text_replace(const std::string& text, const std::string& old, const std::string& replacement,
                         long long count, Budget& budget) {
  std::string out;
  // A count of 0 returns the text unchanged, and a negative count replaces every occurrence.
  if (count == 0) return text;
  if (old.empty()) {
    // Python inserts the replacement before every character and at the end.
    long long done = 0;
    // For example, replacing "" with "-" in "ab" gives "-a-b-" with a negative count, and "-ab"
    // with count 1.
    for (const auto& ch : utf8_chars(text)) {
      if (count < 0 || done < count) {
        out += replacement;
        ++done;
      }
      out += ch;
      budget.charge_bytes(replacement.size() + ch.size());
    }
    if (count < 0 || done < count) out += replacement;
    return out;
  }
  std::size_t pos = 0;
  long long done = 0;
  // Each round copies the text before the match plus the replacement and charges exactly those
  // bytes.
  while (count < 0 || done < count) {
    const std::size_t found = text.find(old, pos);
    if (found == std::string::npos) break;
    out.append(text, pos, found - pos);
    out += replacement;
    budget.charge_bytes(found - pos + replacement.size());
    pos = found + old.size();
    ++done;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::vector<std::string> text_split(const std::string& text, const std::string* separator, long long max_split) {
  std::vector<std::string> parts;
  if (separator) {
    if (separator->empty()) throw TemplateError("empty separator");
    std::size_t pos = 0;
    // `max_split` caps the number of cuts, and empty pieces are kept. Splitting "a,b,c" on ","
    // with `max_split` 1 gives ["a", "b,c"].
    while (max_split < 0 || static_cast<long long>(parts.size()) < max_split) {
      const std::size_t found = text.find(*separator, pos);
      if (found == std::string::npos) break;
      parts.push_back(text.substr(pos, found - pos));
      pos = found + separator->size();
    }
    parts.push_back(text.substr(pos));
    return parts;
  }
  // Without a separator, runs of whitespace divide the parts and no empty parts appear. Once
  // `max_split` parts exist, the remainder is kept whole with only its trailing whitespace
  // stripped: " a  b c " with 1 gives ["a", "b c"].
  const auto chars = utf8_chars(text);
  std::size_t i = 0;
  while (i < chars.size()) {
    while (i < chars.size() && is_space_char(chars[i])) ++i;
    if (i == chars.size()) break;
    std::string part;
    if (max_split >= 0 && static_cast<long long>(parts.size()) == max_split) {
      for (std::size_t j = i; j < chars.size(); ++j) part += chars[j];
      parts.push_back(text_strip(part, nullptr, false, true));
      break;
    }
    while (i < chars.size() && !is_space_char(chars[i])) part += chars[i++];
    parts.push_back(std::move(part));
  }
  return parts;
}

namespace {

// Python's islower/isupper: at least one cased character and none of the other case.
bool has_case(const std::string& text, bool want_lower) {
  bool cased = false;
  for (const auto& ch : utf8_chars(text)) {
    if (!valid_char(ch)) continue;
    const auto cp = static_cast<wint_t>(decode_char(ch));
    const bool lower = iswlower_l(cp, unicode_locale());
    const bool upper = iswupper_l(cp, unicode_locale());
    // A character of the unwanted case ends the check with false. Characters of neither case are
    // ignored, so "abc1" is lower but "123" is not.
    if (want_lower ? upper : lower) return false;
    if (want_lower ? lower : upper) cased = true;
  }
  return cased;
}

}  // namespace

bool text_is_lower(const std::string& text) { return has_case(text, true); }
bool text_is_upper(const std::string& text) { return has_case(text, false); }

}  // namespace ombrix::jinja
