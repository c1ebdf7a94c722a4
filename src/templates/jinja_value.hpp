#pragma once
// Runtime values of the Jinja-syntax engine. A value is either undefined, a JSON
// node, or a bound method / global function waiting to be called. JSON nodes
// taken from the context are borrowed, not copied: `holder` keeps whatever owns
// `node` alive (nothing, for the caller's context).
#include "common/json.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrix::jinja {

// Any failure while parsing or rendering; the renderer turns it into empty output.
struct TemplateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Value {
  enum class Kind : unsigned char { Undefined, Data, Callable };
  Kind kind = Kind::Undefined;
  // Python tuples print with parentheses and never equal lists.
  bool tuple = false;
  // A list built by the engine may hold what JSON cannot (undefined values,
  // tuples); then its elements are kept here too, and `node` holds JSON with
  // undefined values as null.
  std::shared_ptr<const std::vector<Value>> items;
  std::shared_ptr<const Json> holder;
  const Json* node = nullptr;  // Data: the value; Callable: the receiver (nullptr for globals)
  std::string name;            // Callable: method or function name; Undefined: what was missing

  static Value undefined(std::string what = {});
  static Value owned(Json json, bool tuple = false);
  static Value borrowed(std::shared_ptr<const Json> holder, const Json* node);
  static Value callable(std::string name, const Value* receiver);

  bool is_undefined() const { return kind == Kind::Undefined; }
  bool is_data() const { return kind == Kind::Data; }
  const Json& json() const;  // throws unless Data
  // A value borrowing a child node of this one.
  Value child(const Json& node) const;
};

const char* type_name(const Value& value);

// Python semantics over JSON values (bools count as integers).
bool truthy(const Value& value);
bool py_equal(const Value& a, const Value& b);
bool py_equal(const Json& a, const Json& b);
// Throws TemplateError for values Python cannot order.
bool py_less(const Json& a, const Json& b);
bool is_number(const Json& json);  // int, float or bool
bool is_integer(const Json& json); // int or bool
double as_double(const Json& json);
long long as_integer(const Json& json);  // int or bool; throws on overflow of unsigned
// An integer result; throws TemplateError when it does not fit in 64 bits.
Json make_integer(__int128 value);

// Python's str() and repr() of a value.
std::string py_str(const Value& value);
std::string py_str(const Json& json);
std::string py_repr(const Json& json, bool tuple = false);
// A list of values (undefined ones print as `Undefined`).
Value make_list(std::vector<Value> items, bool tuple = false);
std::string py_float_repr(double value);
std::string py_string_repr(const std::string& text);

// The items `for` visits: list elements, object keys, string characters; an
// undefined value iterates as empty. Throws for anything else.
std::vector<Value> iterate(const Value& value);

// UTF-8 code points of a text, each as its own string.
std::vector<std::string> utf8_chars(const std::string& text);

}  // namespace ombrix::jinja
