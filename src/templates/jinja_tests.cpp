// The built-in tests (`x is defined`, `x is divisibleby 3`, ...), following
// Jinja's tests of the same names over JSON values.
#include "templates/jinja_filters.hpp"

namespace ombrix::jinja {

namespace {

const Json& data(const Value& v) { return v.json(); }

}  // namespace

// Names are matched in order. `defined`, `undefined` and `in` are decided before any operand is
// read, and a name that nothing matches raises at the end.
bool apply_test(const std::string& name, const Value& input, const CallArgs& args) {
  if (name == "defined") return !input.is_undefined();
  if (name == "undefined") return input.is_undefined();
  if (name == "in") {
    const Value* seq = args.get(0, "seq");
    if (!seq) throw TemplateError("test 'in' needs a sequence");
    return contains(*seq, input);
  }
  // The comparison tests take their operand as the first positional argument or the keyword
  // `other`; a null pointer means neither was given.
  const Value* other = args.get(0, "other");
  if (name == "eq" || name == "equalto" || name == "==" || name == "sameas") {
    if (!other) throw TemplateError("test needs an argument");
    // `sameas` also requires two numeric operands to share a JSON number type, so an integer and a
    // float that compare equal are `eq` but not `sameas`.
    return py_equal(input, *other) && (name != "sameas" || !input.is_data() || !input.json().is_number() ||
                                       input.json().type() == other->json().type());
  }
  // With no operand, `ne` answers true rather than raising.
  if (name == "ne" || name == "!=") return !other || !py_equal(input, *other);
  if (name == "lt" || name == "lessthan" || name == "<" || name == "le" || name == "<=" || name == "gt" ||
      name == "greaterthan" || name == ">" || name == "ge" || name == ">=") {
    // Ordering tests need both sides to be defined data; undefined, callable or absent operands
    // raise.
    if (!other || !input.is_data() || !other->is_data()) throw TemplateError("cannot compare undefined values");
    const Json& a = input.json();
    const Json& b = other->json();
    if (name == "lt" || name == "lessthan" || name == "<") return py_less(a, b);
    if (name == "gt" || name == "greaterthan" || name == ">") return py_less(b, a);
    // `le` and `ge` are negations of a swapped `<`: `2 <= 2` is `!(2 < 2)`, which is true.
    if (name == "le" || name == "<=") return !py_less(b, a);
    return !py_less(a, b);
  }
  if (name == "iterable") {
    // Undefined counts as iterable and as a sequence because iterating an undefined value yields
    // nothing.
    return input.is_undefined() || (input.is_data() && (data(input).is_array() || data(input).is_object() || data(input).is_string()));
  }
  if (name == "sequence") return (input.is_undefined() || (input.is_data() && (data(input).is_array() || data(input).is_object() || data(input).is_string())));
  if (name == "callable") return input.kind == Value::Kind::Callable;
  if (name == "escaped") return false;
  if (name == "filter" || name == "test") return false;
  // Before any JSON is read, an undefined input answers false to the type and case tests and
  // raises for every other name, including unknown ones.
  if (input.is_undefined()) {
    if (name == "none" || name == "number" || name == "string" || name == "mapping" || name == "boolean" ||
        name == "true" || name == "false" || name == "integer" || name == "float")
      return false;
    if (name == "lower" || name == "upper") return false;
    throw TemplateError("'" + input.name + "' is undefined");
  }
  // Callables fail all the remaining tests.
  if (!input.is_data()) return false;
  const Json& j = input.json();
  if (name == "none") return j.is_null();
  if (name == "number") return is_number(j);
  if (name == "integer") return j.is_number_integer();
  if (name == "float") return j.is_number_float();
  if (name == "string") return j.is_string();
  if (name == "mapping") return j.is_object();
  if (name == "boolean") return j.is_boolean();
  if (name == "true") return j.is_boolean() && j.get<bool>();
  if (name == "false") return j.is_boolean() && !j.get<bool>();
  if (name == "lower") return text_is_lower(py_str(input));
  if (name == "upper") return text_is_upper(py_str(input));
  if (name == "even" || name == "odd" || name == "divisibleby") {
    // `even` and `odd` use 2 as the divisor, and the remainder comes from the template `%`
    // operator: `7 is odd` computes 7 % 2 = 1. A throwaway Budget is passed only because
    // `binary_op` requires one.
    Value divisor = Value::owned(Json(2));
    if (name == "divisibleby") {
      if (!args.get(0, "num")) throw TemplateError("divisibleby needs a number");
      divisor = *args.get(0, "num");
    }
    Budget unused;
    const Value rest = binary_op("%", input, divisor, unused);
    if (name == "odd") return py_equal(rest, Value::owned(Json(1)));
    return py_equal(rest, Value::owned(Json(0)));
  }
  throw TemplateError("no test named '" + name + "'");
}

}  // namespace ombrix::jinja
