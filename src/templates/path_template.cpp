/*
 * Substitutes `{{...}}` placeholders in text with values looked up in a JSON context, and
 * evaluates a template that is one lone placeholder to the value itself. render_template scans for
 * `{{`, match_placeholder cuts out the expression, and render_expression trims it and hands it to
 * find_expr. find_expr picks the root (metadata for a leading dot, a named context entry
 * otherwise) and lets find_path walk the rest one dot-separated segment at a time through
 * walk_segment. Lookups pass pointers into the context, so a node is copied only at the end, by
 * copy_of. Exceptions during rendering or single-placeholder evaluation are caught and become
 * empty text or an absent value.
 */
#include "templates/path_template.hpp"

#include "common/text.hpp"

#include <limits>

namespace ombrix {

namespace {

// Key tokens are ASCII letters, digits, `_` and `-`; any other character ends the key.
bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A placeholder starting at `pos` (which holds `{{`): everything up to the first
// `}` is the expression, and that `}` must be followed by another. Returns the
// position just past the closing braces, or npos when this is not a placeholder.
std::size_t match_placeholder(std::string_view text, std::size_t pos, std::string_view& expr) {
  // The first `}` closes the expression. For "{{a}}" at 0: body 2, close 3, text[4] is `}`, expr
  // "a", result 5. "{{}}" fails on close == body, and "{{a}b}}" fails because `b` follows the
  // first `}`.
  const std::size_t body = pos + 2;
  const std::size_t close = text.find('}', body);
  if (close == std::string_view::npos || close == body) return std::string_view::npos;
  if (close + 1 >= text.size() || text[close + 1] != '}') return std::string_view::npos;
  expr = text.substr(body, close - body);
  return close + 2;
}

// Walks one path segment's tokens. Returns false once the value is absent.
bool walk_segment(const Json*& current, std::string_view segment) {
  std::size_t i = 0;
  while (i < segment.size()) {
    const char c = segment[i];
    if (is_key_char(c)) {
      std::size_t end = i;
      while (end < segment.size() && is_key_char(segment[end])) ++end;
      if (!current->is_object()) return false;
      const auto it = current->find(std::string(segment.substr(i, end - i)));
      if (it == current->end()) return false;
      current = &*it;
      i = end;
      continue;
    }
    if (c == '[') {
      std::size_t end = i + 1;
      while (end < segment.size() && is_digit(segment[end])) ++end;
      if (end > i + 1 && end < segment.size() && segment[end] == ']') {
        if (!current->is_array()) return false;
        // Digits beyond the array's size are out of bounds however many there are.
        std::size_t index = 0;
        bool overflow = false;
        for (std::size_t k = i + 1; k < end; ++k) {
          // Once another digit could overflow size_t, accumulation stops; such an index is out of
          // bounds for any array.
          if (index > (std::numeric_limits<std::size_t>::max() - 9) / 10) overflow = true;
          if (!overflow) index = index * 10 + static_cast<std::size_t>(segment[k] - '0');
        }
        if (overflow || index >= current->size()) return false;
        current = &(*current)[index];
        i = end + 1;
        continue;
      }
    }
    ++i;  // any other character is skipped
  }
  return true;
}

// The node `path` selects inside `value`, or nullptr; nothing is copied on the way.
const Json* find_path(const Json* value, std::string_view path) {
  // A null start or an empty path returns the start unchanged.
  if (!value || path.empty()) return value;
  std::size_t start = 0;
  // `<=` lets the last segment run. For "data.items[0]" the segments are "data" and "items[0]";
  // after the last one start becomes size + 1 and the loop ends. An empty segment, as in "a.",
  // walks nothing.
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) dot = path.size();
    if (!walk_segment(value, path.substr(start, dot - start))) return nullptr;
    start = dot + 1;
  }
  return value;
}

const Json* find_expr(std::string_view expr, const Json& ctx) {
  // Example: ".firstName" with ctx {"meta":{"firstName":"Ann"}} yields "Ann"; without an object
  // `meta` the path is read from ctx itself.
  if (!expr.empty() && expr.front() == '.') {
    const std::string_view rest = expr.substr(1);
    if (ctx.is_object()) {
      const auto meta = ctx.find("meta");
      if (meta != ctx.end() && meta->is_object()) return find_path(&*meta, rest);
    }
    return find_path(&ctx, rest);
  }
  if (!ctx.is_object()) return nullptr;
  // For "response.data.id" the dot is at 8: the entry "response" is looked up, then "data.id" is
  // walked. With no dot, substr(0, npos) is the whole expression.
  const std::size_t dot = expr.find('.');
  const auto it = ctx.find(std::string(expr.substr(0, dot)));
  if (it == ctx.end()) return nullptr;
  if (dot == std::string_view::npos) return &*it;
  return find_path(&*it, expr.substr(dot + 1));
}

// The only place a found node is copied.
std::optional<Json> copy_of(const Json* node) {
  if (!node) return std::nullopt;
  return *node;
}

}  // namespace

std::optional<Json> resolve_path(const std::optional<Json>& value, std::string_view path) {
  if (!value) return std::nullopt;
  return copy_of(find_path(&*value, path));
}

std::optional<Json> resolve_expr(std::string_view expr, const Json& ctx) { return copy_of(find_expr(expr, ctx)); }

std::string template_value_text(const std::optional<Json>& value) {
  // Same rendering as render_expression, applied to an already resolved value.
  if (!value || value->is_null()) return {};
  if (value->is_string()) return value->get<std::string>();
  return dump_json_spaced(*value);
}

namespace {

std::string render_expression(std::string_view raw, const Json& ctx) {
  // Surrounding whitespace is trimmed, so "{{ .name }}" looks up ".name"; a blank expression
  // renders as empty.
  const std::string expr = utf8_trim(raw);
  if (expr.empty()) return {};
  try {
    const Json* value = find_expr(expr, ctx);
    if (!value || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    return dump_json_spaced(*value);
  } catch (...) {
    return {};
  }
}

}  // namespace

std::string render_template(std::string_view text, const Json& ctx) {
  std::size_t pos = text.find("{{");
  if (text.empty() || pos == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (pos != std::string_view::npos) {
    std::string_view expr;
    const std::size_t end = match_placeholder(text, pos, expr);
    // Not a placeholder: search again from the next character. In "{{x} {{y}}" the attempt at 0
    // fails and the one at 5 succeeds.
    if (end == std::string_view::npos) {
      pos = text.find("{{", pos + 1);
      continue;
    }
    // Copy the literal text between the previous placeholder and this one.
    out.append(text.substr(copied, pos - copied));
    out += render_expression(expr, ctx);
    copied = end;
    // Searching resumes after the closing braces in the source, so substituted text is never
    // scanned.
    pos = text.find("{{", end);
  }
  out.append(text.substr(copied));
  return out;
}

std::optional<Json> eval_template_value(std::string_view tmpl, const Json& ctx) {
  if (tmpl.empty()) return std::nullopt;
  const std::string trimmed = utf8_trim(tmpl);
  // Five characters is the shortest placeholder, "{{x}}". The match must end exactly at the
  // trimmed end, so " {{args.n}} " yields the node itself (a number stays a number) while "{{a}}
  // b" is rendered as text.
  if (trimmed.size() >= 5 && trimmed.compare(0, 2, "{{") == 0) {
    std::string_view expr;
    if (match_placeholder(trimmed, 0, expr) == trimmed.size()) {
      const std::string name = utf8_trim(expr);
      // "{{ }}" alone yields an absent value, not empty text.
      if (name.empty()) return std::nullopt;
      try {
        return resolve_expr(name, ctx);
      } catch (...) {
        return std::nullopt;
      }
    }
  }
  // The untrimmed template is rendered, so its surrounding whitespace is kept.
  return Json(render_template(tmpl, ctx));
}

std::optional<Json> safe_json_loads(std::string_view text) {
  auto parsed = parse_json(text);
  // Valid JSON that is not an object (array, string, number) also gives absent.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

}  // namespace ombrix
