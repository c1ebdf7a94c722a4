#pragma once
// Splits Jinja-syntax template text into tokens: literal text, tag delimiters
// and the expression tokens inside tags. Whitespace control (`{%-`, `-%}`, ...)
// and `{% raw %}` are applied here; comments produce no tokens.
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::jinja {

enum class TokenType { Text, VarBegin, VarEnd, BlockBegin, BlockEnd, Name, String, Integer, Float, Operator, End };

struct Token {
  TokenType type;
  std::string value;  // text, name, operator, or the string literal's decoded content
  std::size_t line = 1;
};

// Newlines are normalised to `\n` and one trailing newline is dropped.
// Throws TemplateError on malformed input (unclosed tags, strings, unknown characters).
std::vector<Token> tokenize(std::string_view source);

}  // namespace ombrix::jinja
