#pragma once
// The Jinja-syntax renderer used for integration tools' static reply templates.
#include "common/json.hpp"

#include <string>
#include <string_view>

namespace ombrix {

// Rewrites the metadata shorthand (`.name` → `meta.name`), then renders with the
// sandboxed engine; every top-level member of `ctx` is a variable. Any parse or
// render failure, or exceeding the output and loop caps, gives the empty text.
std::string render_jinja_template(std::string_view text, const Json& ctx);

// The shorthand rewrite alone: a `.` not preceded by an ASCII letter, digit or `_`
// and followed by an identifier becomes `meta.` followed by that identifier.
std::string expand_meta_shorthand(std::string_view text);

}  // namespace ombrix
