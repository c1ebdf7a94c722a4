/*
 * Renders an integration tool's reply template. The dot shorthand is rewritten to `meta` member
 * access first, then the result is parsed into a syntax tree and rendered against `ctx`, and any
 * exception from either step yields empty text.
 */
#include "templates/jinja_template.hpp"

#include "templates/jinja_eval.hpp"
#include "templates/jinja_parser.hpp"

namespace ombrix {

namespace {

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_word(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

}  // namespace

std::string expand_meta_shorthand(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A dot after a letter, digit or `_` is ordinary attribute access and stays, so `{{ .id }}`
    // becomes `{{ meta.id }}` but `a.id` is kept. The scan does not tell tags apart from
    // surrounding text or string literals.
    if (c == '.' && (i == 0 || !is_word(text[i - 1])) && i + 1 < text.size() && is_ident_start(text[i + 1])) {
      out += "meta.";
      continue;
    }
    out += c;
  }
  return out;
}

std::string render_jinja_template(std::string_view text, const Json& ctx) {
  if (text.empty()) return {};
  try {
    const jinja::Template tmpl = jinja::parse_template(expand_meta_shorthand(text));
    return jinja::render(tmpl, ctx);
  } catch (...) {
    return {};
  }
}

}  // namespace ombrix
