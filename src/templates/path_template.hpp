#pragma once
// Path templates: `{{.firstName}}`, `{{args.user_id}}`, `{{response.data.items[0].id}}`.
// Every function here is pure and never throws; anything that does not resolve
// renders as empty text or yields an absent value.
#include "common/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

// Replaces every placeholder in one left-to-right pass; substituted text is
// never scanned again. Text without `{{` is returned unchanged.
std::string render_template(std::string_view text, const Json& ctx);

// A template that is (after trimming) exactly one placeholder yields the value
// itself; any other non-empty template yields its rendered text. Empty → absent.
std::optional<Json> eval_template_value(std::string_view tmpl, const Json& ctx);

// `.path` reads the metadata (`meta`, or the context itself when `meta` is not an
// object); `root.path` reads the context entry named by the text before the first dot.
std::optional<Json> resolve_expr(std::string_view expr, const Json& ctx);

// Walks dot-separated segments of key tokens and `[n]` index tokens.
std::optional<Json> resolve_path(const std::optional<Json>& value, std::string_view path);

// The parsed value when `text` is a JSON object, otherwise absent.
std::optional<Json> safe_json_loads(std::string_view text);

// How a value is written into rendered text: absent and null are empty, text is
// inserted as is, everything else is JSON with `", "` and `": "` separators.
std::string template_value_text(const std::optional<Json>& value);

}  // namespace ombrix
