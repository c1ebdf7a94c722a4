#pragma once
// Built-in filters, tests, methods and the member/element lookup rules of the
// Jinja-syntax engine. Nothing here reaches beyond the values it is given.
#include "templates/jinja_value.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ombrix::jinja {

// Caps on the work one render may do; exceeding one is a TemplateError.
struct Budget {
  std::size_t max_output_bytes = 1 << 20;
  std::size_t max_loop_iterations = 100000;
  std::size_t max_items = 1000000;         // elements built or visited by filters and operators
  std::size_t max_built_bytes = 16 << 20;  // text built by filters and operators

  std::size_t loop_iterations = 0;
  std::size_t items = 0;
  std::size_t built_bytes = 0;

  void charge_iteration();
  void charge_items(std::size_t n);
  void charge_bytes(std::size_t n);
};

struct CallArgs {
  std::vector<Value> positional;
  std::vector<std::pair<std::string, Value>> named;

  // The argument at `index` or named `name`; nullptr when not given.
  const Value* get(std::size_t index, const char* name) const;
};

// `obj.name`: a method of the value's type first, then a member of an object;
// undefined when neither exists. Throws on an undefined `obj`.
Value get_attr(const Value& obj, const std::string& name);
// `obj[key]`: a member or element first, then a method named by a text key;
// undefined when neither exists. Throws on an undefined `obj`.
Value get_item(const Value& obj, const Value& key);

Value apply_filter(const std::string& name, const Value& input, const CallArgs& args, Budget& budget);
bool apply_test(const std::string& name, const Value& input, const CallArgs& args);
// Calls a bound method or a global function (`range`, `dict`).
Value call(const Value& callable, const CallArgs& args, Budget& budget);
// The global functions available by name when no variable shadows them.
bool is_global_function(const std::string& name);

// Python's `in` operator.
bool contains(const Value& container, const Value& item);

}  // namespace ombrix::jinja

namespace ombrix::jinja {

// Arithmetic and `~` with Python's rules ("+", "-", "*", "/", "//", "%", "**", "~").
Value binary_op(const std::string& op, const Value& a, const Value& b, Budget& budget);

// Python str methods over UTF-8 text.
std::string text_upper(const std::string& text);
std::string text_lower(const std::string& text);
std::string text_capitalize(const std::string& text);
// Strips white space, or any of the characters in `*chars` when given.
std::string text_strip(const std::string& text, const std::string* chars, bool left, bool right);
std::string text_replace(const std::string& text, const std::string& old, const std::string& replacement,
                         long long count, Budget& budget);
// Without a separator, splits on runs of white space and drops empty parts.
std::vector<std::string> text_split(const std::string& text, const std::string* separator, long long max_split);
bool text_is_lower(const std::string& text);
bool text_is_upper(const std::string& text);

}  // namespace ombrix::jinja
