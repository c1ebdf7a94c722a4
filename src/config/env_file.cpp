/*
 * Parses dotenv text and reads single keys from `.env`. DotenvParser walks the text once with a
 * single cursor: run skips white space and comment lines and hands each remaining line to
 * parse_binding. parse_binding chains skip_export, parse_key, a quoted or bare value reader and
 * finish_line. A binding that fails rewinds to its start, skips that line and marks the parse
 * incomplete, so later lines are still read. read_key_from_env_file falls back to a plain line
 * scan only when the parse missed the name and was incomplete.
 */
#include "config/env_file.hpp"

#include "common/text.hpp"

#include <fstream>
#include <sstream>

namespace ombrix {

namespace {

bool is_inline_space(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool is_space(char c) { return is_inline_space(c) || c == '\n' || c == '\r'; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }

class DotenvParser {
 public:
  explicit DotenvParser(std::string_view text) : text_(text) {}

  DotenvParse run() {
    DotenvParse result;
    while (true) {
      while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
      if (pos_ >= text_.size()) break;
      if (text_[pos_] == '#') {
        skip_rest_of_line();
        continue;
      }
      const std::size_t binding_start = pos_;
      DotenvEntry entry;
      bool has_value = false;
      if (parse_binding(entry, has_value)) {
        // A name without `=`, such as a bare `FOO`, parses but adds no entry.
        if (has_value) result.entries.push_back(std::move(entry));
      } else {
        result.complete = false;
        // Rewinding to the binding's start means only its first line is skipped, even when an
        // unterminated quote ran on past it; the lines after it are parsed again.
        pos_ = binding_start;
        skip_rest_of_line();
      }
    }
    return result;
  }

 private:
  bool parse_binding(DotenvEntry& entry, bool& has_value) {
    skip_export();
    if (!parse_key(entry.name)) return false;
    skip_inline_space();
    if (peek() == '=') {
      ++pos_;
      skip_inline_space();
      has_value = true;
      const char c = peek();
      if (c == '\'' || c == '"') {
        if (!parse_quoted(c, entry.value)) return false;
      } else {
        parse_bare(entry.value);
        // parse_bare has already consumed the whole line, comment included, so finish_line would
        // find nothing left.
        return true;  // a bare value runs to the end of its line
      }
    }
    return finish_line();
  }

  void skip_export() {
    constexpr std::string_view kExport = "export";
    // `export` counts only when inline white space follows it, so `export=1` gives the name
    // `export` and `exportFOO=1` the name `exportFOO`.
    if (text_.substr(pos_, kExport.size()) == kExport && pos_ + kExport.size() < text_.size() &&
        is_inline_space(text_[pos_ + kExport.size()])) {
      pos_ += kExport.size();
      skip_inline_space();
    }
  }

  bool parse_key(std::string& key) {
    if (peek() == '\'') {
      // A single-quoted name may hold anything up to the next quote, even `=` or spaces. An
      // unclosed quote fails the binding.
      const auto close = text_.find('\'', pos_ + 1);
      if (close == std::string_view::npos) return false;
      key = std::string(text_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
      return true;
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '=' && text_[pos_] != '#' && !is_space(text_[pos_])) ++pos_;
    key = std::string(text_.substr(start, pos_ - start));
    return !key.empty();
  }

  // A quoted value; a backslash protects the character after it from closing
  // the quote. Single quotes unescape only `\'` and `\\`; double quotes also the
  // usual control escapes.
  bool parse_quoted(char quote, std::string& value) {
    ++pos_;
    std::string raw;
    while (true) {
      // Running out of text before the closing quote fails the binding and marks the parse
      // incomplete.
      if (pos_ >= text_.size()) return false;
      const char c = text_[pos_];
      if (c == quote) break;
      // The escaped character is copied raw so that `\"` does not close the value; unescape
      // decides later what it means. A backslash as the very last character of the text is kept as
      // an ordinary character.
      if (c == '\\' && pos_ + 1 < text_.size()) {
        raw += c;
        raw += text_[pos_ + 1];
        pos_ += 2;
        continue;
      }
      raw += c;
      ++pos_;
    }
    ++pos_;
    value = unescape(raw, quote == '"');
    return true;
  }

  static std::string unescape(std::string_view raw, bool double_quoted) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\' || i + 1 >= raw.size()) {
        out += raw[i];
        continue;
      }
      const char next = raw[i + 1];
      char replacement = 0;
      // Backslash and single quote unescape inside both kinds of quotes.
      if (next == '\\' || next == '\'') replacement = next;
      if (double_quoted) {
        switch (next) {
          case '"': replacement = '"'; break;
          case 'a': replacement = '\a'; break;
          case 'b': replacement = '\b'; break;
          case 'f': replacement = '\f'; break;
          case 'n': replacement = '\n'; break;
          case 'r': replacement = '\r'; break;
          case 't': replacement = '\t'; break;
          case 'v': replacement = '\v'; break;
          default: break;
        }
      }
      if (replacement != 0) {
        out += replacement;
        ++i;
      } else {
        // An unknown escape keeps its backslash, and the next character is copied on the next
        // pass. So `\q` stays `\q`, and inside single quotes `\n` stays two characters.
        out += '\\';
      }
    }
    return out;
  }

  // The rest of the line, without a comment that starts with white space and `#`,
  // and without trailing white space.
  void parse_bare(std::string& value) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !is_line_end(text_[pos_])) ++pos_;
    std::string_view line = text_.substr(start, pos_ - start);
    // Starting at index 1 means a `#` needs white space before it to begin a comment, so `a#b`
    // stays whole. Because the spaces after `=` were already skipped, `KEY= #x` yields `#x`.
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '#' && is_inline_space(line[i - 1])) {
        line = line.substr(0, i);
        break;
      }
    }
    while (!line.empty() && is_inline_space(line.back())) line.remove_suffix(1);
    value = std::string(line);
  }

  // After a binding only white space and a comment may follow on its line.
  bool finish_line() {
    skip_inline_space();
    if (peek() == '#') {
      skip_rest_of_line();
      return true;
    }
    // Anything else after a quoted value, such as the `b` in `"a"b`, fails the binding.
    return pos_ >= text_.size() || is_line_end(text_[pos_]);
  }

  void skip_inline_space() {
    while (pos_ < text_.size() && is_inline_space(text_[pos_])) ++pos_;
  }
  void skip_rest_of_line() {
    while (pos_ < text_.size() && !is_line_end(text_[pos_])) ++pos_;
  }
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload turns a missing or inaccessible path into false instead of an
  // exception.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  // Binary mode keeps the file's bytes, carriage returns included, for the parser to handle.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

std::string strip_chars(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return std::string(text);
}

// The naive reading for a file the parser could not fully understand: the first
// line that begins with `<name>=`, with surrounding quotes removed.
std::string scan_lines_for(std::string_view text, const std::string& name) {
  // The match is exact and at the line start, with no `export`, indentation or space before `=`.
  // The value is trimmed, then stripped of all outer double quotes and then single quotes, so
  // `"'x'"` gives `x`.
  const std::string prefix = name + "=";
  std::size_t start = 0;
  // Using `<=` lets an empty text still be visited once; the break below ends the loop after the
  // last line.
  while (start <= text.size()) {
    auto end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.substr(0, prefix.size()) == prefix) {
      return strip_chars(strip_chars(utf8_trim(line.substr(prefix.size())), '"'), '\'');
    }
    if (end == text.size()) break;
    // A `\r\n` ending leaves an empty line in between, which matches nothing.
    start = end + 1;
  }
  return {};
}

}  // namespace

DotenvParse parse_dotenv(std::string_view text) { return DotenvParser(text).run(); }

std::optional<DotenvParse> read_dotenv_file(const std::filesystem::path& path) {
  const auto text = read_text(path);
  if (!text) return std::nullopt;
  return parse_dotenv(*text);
}

std::string read_key_from_env_file(std::string_view name) {
  const std::string wanted = utf8_trim(name);
  if (wanted.empty()) return {};
  try {
    // The path is relative, so it resolves against the current working directory.
    const auto text = read_text(".env");
    if (!text) return {};
    const DotenvParse parsed = parse_dotenv(*text);
    const DotenvEntry* found = nullptr;
    for (const auto& entry : parsed.entries) {
      if (entry.name == wanted) found = &entry;  // the last definition wins
    }
    if (found) return utf8_trim(found->value);
    // For example, a line with an unclosed quote fails the parse, and its own key can still be
    // found by this scan.
    if (!parsed.complete) return scan_lines_for(*text, wanted);
  } catch (const std::exception&) {
    // An unreadable file counts as a missing one.
  }
  return {};
}

}  // namespace ombrix
