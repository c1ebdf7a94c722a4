/*
 * Turns Jinja-syntax template text into a flat vector of Token values: text between tags, begin
 * and end markers for `{{ }}` and `{% %}`, names, decoded string literals, numbers and operators,
 * each stamped with the lexer's running line counter. tokenize normalizes newlines and then
 * Lexer::run scans for the next opener, emits the text before it, and hands off to comment
 * skipping, raw-block capture or lex_tag. lex_tag calls lex_token repeatedly, keeping a stack of
 * expected closing brackets so a tag only ends at bracket depth zero. A '-' beside an opener or
 * closer trims white space on that side, and the output ends with one End token.
 */
#include "templates/jinja_lexer.hpp"

#include "common/text.hpp"
#include "templates/jinja_value.hpp"

#include <algorithm>

namespace ombrix::jinja {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Both "\r\n" and a lone "\r" become "\n", and then a single final newline is dropped; for example
// "a\r\nb\r\n" becomes "a\nb".
std::string normalize_newlines(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r') {
      out += '\n';
      if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
    } else {
      out += source[i];
    }
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Removes trailing Unicode white space (Python's rstrip).
void rstrip(std::string& text) {
  // The leading "x" sentinel stops utf8_trim from touching leading white space, so only the tail
  // is trimmed and substr(1) then drops the sentinel; "  ab \n" becomes "x  ab" and then "  ab".
  const std::string trimmed_left = utf8_trim("x" + text);
  text = trimmed_left.substr(1);
}

// Skips Unicode white space from `pos` (Python's `\s*`).
std::size_t skip_space(const std::string& text, std::size_t pos) {
  while (pos < text.size()) {
    // Takes one UTF-8 character of at most 4 bytes at `pos`; if trimming it leaves nothing it
    // counts as white space and is skipped.
    const std::size_t n = utf8_cut(std::string_view(text).substr(pos, 4), 1).size();
    if (!utf8_trim(std::string_view(text).substr(pos, n)).empty()) break;
    pos += n;
  }
  return pos;
}

void append_code_point(std::string& out, unsigned long cp) {
  if (cp > 0x10FFFF) throw TemplateError("invalid escape in string");
  append_utf8(out, static_cast<char32_t>(cp));
}

// Decodes a string literal's body with Python's backslash escapes.
std::string unescape(std::string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // A backslash that is the last byte of the body is kept literally.
    if (c != '\\' || i + 1 >= body.size()) {
      out += c;
      continue;
    }
    const char e = body[++i];
    switch (e) {
      // A backslash-newline pair is a line continuation and adds nothing.
      case '\n': break;
      case '\\': out += '\\'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case 'x':
      case 'u':
      case 'U': {
        const std::size_t width = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        std::string hex(body.substr(i + 1, width));
        if (hex.size() != width) throw TemplateError("truncated escape");
        for (char h : hex)
          if (!is_hex(h)) throw TemplateError("truncated escape");
        append_code_point(out, std::stoul(hex, nullptr, 16));
        i += width;
        break;
      }
      case 'N': throw TemplateError("named character escapes are not supported");
      default:
        // An octal escape reads up to three digits starting at `e` itself; for "\101x" it reads 1,
        // 0, 1 to get 65, then steps `i` back so the outer ++i lands on 'x'.
        if (e >= '0' && e <= '7') {
          unsigned long cp = 0;
          std::size_t n = 0;
          while (n < 3 && i < body.size() && body[i] >= '0' && body[i] <= '7') {
            cp = cp * 8 + static_cast<unsigned long>(body[i] - '0');
            ++i;
            ++n;
          }
          --i;
          append_code_point(out, cp);
        } else {
          // Unknown escapes keep their backslash, as in Python.
          out += '\\';
          out += e;
        }
    }
  }
  return out;
}

class Lexer {
 public:
  explicit Lexer(std::string source) : src_(std::move(source)) {}

  std::vector<Token> run() {
    std::size_t pos = 0;
    while (pos < src_.size()) {
      const std::size_t open = find_open(pos);
      std::string text = src_.substr(pos, open - pos);
      if (open == src_.size()) {
        push_text(std::move(text));
        break;
      }
      const char kind = src_[open + 1];
      std::size_t after = open + 2;
      // A '-' after the opener trims white space from the end of the text before the tag, and a
      // '+' is consumed with no effect.
      if (after < src_.size() && src_[after] == '-') {
        rstrip(text);
        ++after;
      } else if (after < src_.size() && src_[after] == '+') {
        ++after;
      }
      push_text(std::move(text));
      if (kind == '#') {
        pos = lex_comment(after);
      } else if (kind == '%' && try_raw(after, pos)) {
        continue;
      } else {
        pos = lex_tag(kind == '{', after);
      }
    }
    tokens_.push_back({TokenType::End, {}, line_});
    return std::move(tokens_);
  }

 private:
  std::size_t find_open(std::size_t pos) const {
    while (true) {
      const std::size_t i = src_.find('{', pos);
      // A '{' that is the template's last character cannot open a tag, so everything from `pos`
      // onward is text.
      if (i == std::string::npos || i + 1 >= src_.size()) return src_.size();
      const char n = src_[i + 1];
      if (n == '{' || n == '%' || n == '#') return i;
      pos = i + 1;
    }
  }

  void push_text(std::string text) {
    if (text.empty()) return;
    tokens_.push_back({TokenType::Text, std::move(text), line_});
  }

  std::size_t lex_comment(std::size_t pos) {
    const std::size_t close = src_.find("#}", pos);
    if (close == std::string::npos) throw TemplateError("missing end of comment tag");
    // A "-#}" closer also skips white space after the comment.
    if (close > pos && src_[close - 1] == '-') return skip_space(src_, close + 2);
    return close + 2;
  }

  // `{% raw %}...{% endraw %}`: the body is literal text.
  bool try_raw(std::size_t after, std::size_t& pos) {
    std::size_t p = skip_space(src_, after);
    // Requires a word boundary after "raw", so `{% rawx %}` is not a raw block.
    if (src_.compare(p, 3, "raw") != 0 || (p + 3 < src_.size() && is_name_char(src_[p + 3]))) return false;
    p = skip_space(src_, p + 3);
    // Accepts "-%}", which also skips the white space that follows, or a plain "%}".
    const auto end_of_tag = [&](std::size_t at, std::size_t& next) {
      if (src_.compare(at, 3, "-%}") == 0) {
        next = skip_space(src_, at + 3);
        return true;
      }
      if (src_.compare(at, 2, "%}") == 0) {
        next = at + 2;
        return true;
      }
      return false;
    };
    std::size_t body = 0;
    if (!end_of_tag(p, body)) throw TemplateError("malformed raw tag");
    // Checks each later "{%" for an endraw tag; any other tag inside the body stays literal text.
    for (std::size_t search = body;;) {
      const std::size_t close = src_.find("{%", search);
      if (close == std::string::npos) throw TemplateError("missing endraw");
      std::size_t q = close + 2;
      const bool strip_before = q < src_.size() && src_[q] == '-';
      if (strip_before || (q < src_.size() && src_[q] == '+')) ++q;
      q = skip_space(src_, q);
      std::size_t next = 0;
      if (src_.compare(q, 6, "endraw") == 0 && end_of_tag(skip_space(src_, q + 6), next)) {
        std::string text = src_.substr(body, close - body);
        // "{%- endraw" trims trailing white space from the raw body.
        if (strip_before) rstrip(text);
        push_text(std::move(text));
        pos = next;
        return true;
      }
      search = close + 2;
    }
  }

  // Tokens of one `{{ }}` or `{% %}` tag; returns the position after its end.
  std::size_t lex_tag(bool variable, std::size_t pos) {
    tokens_.push_back({variable ? TokenType::VarBegin : TokenType::BlockBegin, {}, line_});
    const char closer = variable ? '}' : '%';
    // Holds the closers expected for open brackets. Closers are only recognized at depth zero, so
    // in `{{ {'a': 1}}}` the first '}' closes the dict and the following "}}" ends the tag.
    std::vector<char> balance;
    while (true) {
      // Newlines inside tags advance line_; newlines in plain text do not.
      while (pos < src_.size() && is_space(src_[pos])) {
        if (src_[pos] == '\n') ++line_;
        ++pos;
      }
      if (pos >= src_.size()) throw TemplateError("unexpected end of template inside a tag");
      if (balance.empty()) {
        // "-}}" or "-%}" ends the tag and skips the white space after it.
        if (src_[pos] == '-' && pos + 2 < src_.size() && src_[pos + 1] == closer && src_[pos + 2] == '}') {
          tokens_.push_back({variable ? TokenType::VarEnd : TokenType::BlockEnd, {}, line_});
          return skip_space(src_, pos + 3);
        }
        if (src_[pos] == closer && pos + 1 < src_.size() && src_[pos + 1] == '}') {
          tokens_.push_back({variable ? TokenType::VarEnd : TokenType::BlockEnd, {}, line_});
          return pos + 2;
        }
      }
      pos = lex_token(pos, balance);
    }
  }

  std::size_t lex_token(std::size_t pos, std::vector<char>& balance) {
    const char c = src_[pos];
    if (is_digit(c)) return lex_number(pos);
    if (is_name_start(c)) {
      std::size_t end = pos;
      while (end < src_.size() && is_name_char(src_[end])) ++end;
      tokens_.push_back({TokenType::Name, src_.substr(pos, end - pos), line_});
      return end;
    }
    if (c == '\'' || c == '"') {
      std::size_t i = pos + 1;
      while (i < src_.size() && src_[i] != c) {
        // A backslash skips the next character, so an escaped quote does not end the literal.
        if (src_[i] == '\\') ++i;
        ++i;
      }
      if (i >= src_.size()) throw TemplateError("unterminated string");
      const std::string_view body = std::string_view(src_).substr(pos + 1, i - pos - 1);
      // line_ advances for each newline in the literal before the token is pushed, so the token
      // carries the line on which the literal ends.
      for (char ch : body)
        if (ch == '\n') ++line_;
      tokens_.push_back({TokenType::String, unescape(body), line_});
      return i + 1;
    }
    // Two-character operators are tried first so that "//" is not read as two "/" tokens.
    static const char* const kTwo[] = {"//", "**", "==", "!=", ">=", "<="};
    for (const char* op : kTwo) {
      if (src_.compare(pos, 2, op) == 0) {
        tokens_.push_back({TokenType::Operator, op, line_});
        return pos + 2;
      }
    }
    static const std::string kOne = "+-/*%~[](){}><=.:|,;";
    if (kOne.find(c) == std::string::npos) throw TemplateError(std::string("unexpected character '") + c + "'");
    if (c == '(' || c == '[' || c == '{') {
      balance.push_back(c == '(' ? ')' : c == '[' ? ']' : '}');
    } else if (c == ')' || c == ']' || c == '}') {
      // A closer that does not match the most recent opener throws; "(]" fails at ']'.
      if (balance.empty() || balance.back() != c) throw TemplateError(std::string("unexpected '") + c + "'");
      balance.pop_back();
    }
    tokens_.push_back({TokenType::Operator, std::string(1, c), line_});
    return pos + 1;
  }

  std::size_t digits_end(std::size_t pos, bool (*accept)(char)) const {
    // Underscores are accepted only when an accepted digit follows them: "1_000" is read whole,
    // while in "1_" the scan stops before the '_'.
    while (pos < src_.size() && (accept(src_[pos]) || (src_[pos] == '_' && pos + 1 < src_.size() && accept(src_[pos + 1]))))
      ++pos;
    return pos;
  }

  std::size_t lex_number(std::size_t pos) {
    const auto strip_underscores = [](std::string s) {
      s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
      return s;
    };
    if (src_[pos] == '0' && pos + 1 < src_.size() && std::string("xXoObB").find(src_[pos + 1]) != std::string::npos) {
      // OR-ing 0x20 lowercases the base letter, so 'X', 'O' and 'B' match the same way as their
      // lowercase forms.
      const char base = static_cast<char>(src_[pos + 1] | 0x20);
      // Hex digits are scanned for every base, and a digit invalid for the radix is caught by the
      // `used` check below; "0b12" parses only "1" and throws.
      const std::size_t end = digits_end(pos + 2, is_hex);
      const std::string digits = strip_underscores(src_.substr(pos + 2, end - pos - 2));
      if (digits.empty()) throw TemplateError("malformed number");
      const int radix = base == 'x' ? 16 : base == 'o' ? 8 : 2;
      std::size_t used = 0;
      const unsigned long long v = std::stoull(digits, &used, radix);
      if (used != digits.size()) throw TemplateError("malformed number");
      // The token text is the decimal value, so "0x1F" yields the Integer text "31".
      tokens_.push_back({TokenType::Integer, std::to_string(v), line_});
      return end;
    }
    std::size_t end = digits_end(pos, is_digit);
    const auto leading_zero_integer = [&] {
      const std::string digits = strip_underscores(src_.substr(pos, end - pos));
      // Zeros alone such as "00" pass, while "007" is rejected below.
      return digits.size() > 1 && digits[0] == '0' && digits.find_first_not_of('0') != std::string::npos;
    };
    // After a dot (`items.0.id`) a number is always an integer index.
    const bool after_dot = pos > 0 && src_[pos - 1] == '.';
    bool is_float = false;
    if (!after_dot) {
      // A fraction needs a digit after the dot, so in "1.x" the number stays the integer 1;
      // "1.5e-3" becomes one Float token.
      if (end + 1 < src_.size() && src_[end] == '.' && is_digit(src_[end + 1])) {
        end = digits_end(end + 1, is_digit);
        is_float = true;
      }
      if (end < src_.size() && (src_[end] == 'e' || src_[end] == 'E')) {
        std::size_t e = end + 1;
        if (e < src_.size() && (src_[e] == '+' || src_[e] == '-')) ++e;
        // An 'e' with no digits after it is not consumed, so "1e" lexes as the integer 1 followed
        // by the name "e".
        if (e < src_.size() && is_digit(src_[e])) {
          end = digits_end(e, is_digit);
          is_float = true;
        }
      }
    }
    // Like Python, a decimal integer other than zero may not start with 0.
    if (!is_float && leading_zero_integer()) throw TemplateError("leading zeros in an integer");
    tokens_.push_back({is_float ? TokenType::Float : TokenType::Integer, strip_underscores(src_.substr(pos, end - pos)), line_});
    return end;
  }

  std::string src_;
  std::vector<Token> tokens_;
  std::size_t line_ = 1;
};

}  // namespace

// Each call lexes a fresh Lexer over the normalized copy, so no state carries over between
// templates.
std::vector<Token> tokenize(std::string_view source) { return Lexer(normalize_newlines(source)).run(); }

}  // namespace ombrix::jinja
