/*
 * Binary operators are evaluated with Python semantics over JSON-backed values. Integer arithmetic
 * is done in __int128 through `wide` and handed to make_integer. Float floor division and modulo
 * are adjusted to Python's sign rules. String and list concatenation and repetition charge the
 * Budget before building results. binary_op handles `~` first, then rejects undefined or non-data
 * operands, then chooses a branch by operator and operand types.
 */
#include "templates/jinja_filters.hpp"

#include <cmath>
#include <limits>

namespace ombrix::jinja {

namespace {

[[noreturn]] void unsupported(const std::string& op, const Value& a, const Value& b) {
  throw TemplateError("unsupported operand type(s) for " + op + ": '" + type_name(a) + "' and '" + type_name(b) + "'");
}

// Values stored as unsigned are read through uint64_t, so magnitudes above the long long range
// survive. Everything else goes through as_integer.
__int128 wide(const Json& j) {
  if (j.is_number_unsigned()) return static_cast<__int128>(j.get<std::uint64_t>());
  return as_integer(j);
}

// Python's float floor division and modulo (the result takes the divisor's sign).
double float_mod(double a, double b) {
  double mod = std::fmod(a, b);
  if (mod != 0.0) {
    if ((b < 0) != (mod < 0)) mod += b;
  } else {
    mod = std::copysign(0.0, b);
  }
  return mod;
}

// -7 // 2: fmod gives -1 and div = (-7+1)/2 = -3. The signs of divisor and remainder differ, so
// div becomes -4. The rounding step snaps a div that float error left just below an integer:
// anything more than 0.5 above its floor rounds up. A zero quotient keeps the sign of a/b.
double float_floordiv(double a, double b) {
  const double mod = std::fmod(a, b);
  double div = (a - mod) / b;
  if (mod != 0.0 && ((b < 0) != (mod < 0))) div -= 1.0;
  if (div == 0.0) return std::copysign(0.0, a / b);
  double floored = std::floor(div);
  if (div - floored > 0.5) floored += 1.0;
  return floored;
}

// A negative count acts as zero and yields an empty result. The full output size is charged before
// building. Array repetition keeps the tuple flag.
Value repeat(const Value& seq, long long times, Budget& budget) {
  const Json& j = seq.json();
  if (times < 0) times = 0;
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    budget.charge_bytes(s.size() * static_cast<std::size_t>(times));
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(times));
    for (long long i = 0; i < times; ++i) out += s;
    return Value::owned(Json(std::move(out)));
  }
  budget.charge_items(j.size() * static_cast<std::size_t>(times));
  Json out = Json::array();
  for (long long i = 0; i < times; ++i)
    for (const auto& item : j) out.push_back(item);
  return Value::owned(std::move(out), seq.tuple);
}

// Uses square-and-multiply. 3**5 (exponent 101 in binary): result 3, base 9, then base 81, then
// result 243. Both the result and the squared base are bounded by ±uint64 max after each step, and
// exceeding that throws. The base is squared only while exponent bits remain.
Value integer_power(__int128 base, __int128 exponent) {
  __int128 result = 1;
  const __int128 limit = static_cast<__int128>(std::numeric_limits<std::uint64_t>::max());
  while (exponent > 0) {
    if (exponent & 1) {
      result *= base;
      if (result > limit || result < -limit) throw TemplateError("integer result too large");
    }
    exponent >>= 1;
    if (exponent > 0) {
      base *= base;
      if (base > limit || base < -limit) throw TemplateError("integer result too large");
    }
  }
  return Value::owned(make_integer(result));
}

}  // namespace

// `~` is handled before the undefined checks, so it joins the py_str forms of any two operands.
Value binary_op(const std::string& op, const Value& a, const Value& b, Budget& budget) {
  if (op == "~") {
    std::string out = py_str(a) + py_str(b);
    budget.charge_bytes(out.size());
    return Value::owned(Json(std::move(out)));
  }
  if (a.is_undefined()) throw TemplateError("'" + a.name + "' is undefined");
  if (b.is_undefined()) throw TemplateError("'" + b.name + "' is undefined");
  if (!a.is_data() || !b.is_data()) unsupported(op, a, b);
  const Json& x = a.json();
  const Json& y = b.json();
  // Integer operands take the exact __int128 path first, so 2+3 stays an integer while 2+0.5
  // becomes a float.
  const bool numbers = is_number(x) && is_number(y);
  const bool integers = is_integer(x) && is_integer(y);

  if (op == "+") {
    if (integers) return Value::owned(make_integer(wide(x) + wide(y)));
    if (numbers) return Value::owned(Json(as_double(x) + as_double(y)));
    if (x.is_string() && y.is_string()) {
      budget.charge_bytes(x.get_ref<const std::string&>().size() + y.get_ref<const std::string&>().size());
      return Value::owned(Json(x.get<std::string>() + y.get<std::string>()));
    }
    // A list and a tuple do not concatenate; the result keeps the shared tuple flag.
    if (x.is_array() && y.is_array() && a.tuple == b.tuple) {
      budget.charge_items(x.size() + y.size());
      Json out = x;
      for (const auto& item : y) out.push_back(item);
      return Value::owned(std::move(out), a.tuple);
    }
    unsupported(op, a, b);
  }
  if (op == "-") {
    if (integers) return Value::owned(make_integer(wide(x) - wide(y)));
    if (numbers) return Value::owned(Json(as_double(x) - as_double(y)));
    unsupported(op, a, b);
  }
  if (op == "*") {
    if (integers) return Value::owned(make_integer(wide(x) * wide(y)));
    if (numbers) return Value::owned(Json(as_double(x) * as_double(y)));
    // Repetition works in either order, so both "ab"*3 and 3*"ab" give "ababab". int*int never
    // reaches here, because the integer branch returns first.
    if ((x.is_string() || x.is_array()) && is_integer(y)) return repeat(a, as_integer(y), budget);
    if ((y.is_string() || y.is_array()) && is_integer(x)) return repeat(b, as_integer(x), budget);
    unsupported(op, a, b);
  }
  if (!numbers) unsupported(op, a, b);
  if (op == "/") {
    // True division always produces a float: 7/2 gives 3.5, and 4/2 gives 2.0.
    if (as_double(y) == 0.0) throw TemplateError("division by zero");
    return Value::owned(Json(as_double(x) / as_double(y)));
  }
  if (op == "//" || op == "%") {
    if (integers) {
      const __int128 n = wide(x), d = wide(y);
      if (d == 0) throw TemplateError("integer division or modulo by zero");
      // C++ truncates toward zero; the result is shifted to floor semantics. -7 // 2: q=-3 and
      // r=-1. r is negative while d is positive, so q becomes -4 and r becomes 1.
      __int128 q = n / d, r = n % d;
      if (r != 0 && ((r < 0) != (d < 0))) {
        q -= 1;
        r += d;
      }
      return Value::owned(make_integer(op == "//" ? q : r));
    }
    if (as_double(y) == 0.0) throw TemplateError("float division by zero");
    return Value::owned(Json(op == "//" ? float_floordiv(as_double(x), as_double(y)) : float_mod(as_double(x), as_double(y))));
  }
  if (op == "**") {
    // Only a non-negative integer exponent stays exact. Negative exponents go to floats, so 2 **
    // -1 gives 0.5.
    if (integers && wide(y) >= 0) return integer_power(wide(x), wide(y));
    const double base = as_double(x), exponent = as_double(y);
    if (base == 0.0 && exponent < 0) throw TemplateError("zero to a negative power");
    // A negative base with a fractional exponent would be complex in Python, so it is refused.
    if (base < 0 && exponent != std::floor(exponent)) throw TemplateError("complex results are not supported");
    return Value::owned(Json(std::pow(base, exponent)));
  }
  throw TemplateError("unknown operator " + op);
}

}  // namespace ombrix::jinja
