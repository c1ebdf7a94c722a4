#pragma once
// Renders a parsed template against a JSON context.
#include "common/json.hpp"
#include "templates/jinja_filters.hpp"
#include "templates/jinja_parser.hpp"

#include <string>

namespace ombrix::jinja {

// Every top-level member of `ctx` is a variable. Throws TemplateError on any
// failure, including exceeding the budget's caps.
std::string render(const Template& tmpl, const Json& ctx, Budget budget = {});

}  // namespace ombrix::jinja
