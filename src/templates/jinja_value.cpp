/*
 * Implements the engine's runtime value and its Python-like semantics over JSON. A Value is
 * undefined (carrying a name for error text), a callable (a method name, optionally with its
 * receiver's data), or data. Data is a pointer into a JSON tree kept alive by a shared holder, so
 * `child` hands out members by pointer into that tree. On top of this sit Python-style truthiness,
 * equality, ordering, repr/str text, list building and iteration, shared by the evaluator, filters
 * and tests.
 */
#include "templates/jinja_value.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ombrix::jinja {

// `what` is the name reported later, as in "'x' is undefined", when the value is used as data.
Value Value::undefined(std::string what) {
  Value v;
  v.name = std::move(what);
  return v;
}

Value Value::owned(Json json, bool tuple) {
  Value v;
  v.kind = Kind::Data;
  v.tuple = tuple;
  // The holder owns the new JSON and `node` points at it, so children borrowed from this Value
  // share ownership of the same tree.
  auto holder = std::make_shared<const Json>(std::move(json));
  v.node = holder.get();
  v.holder = std::move(holder);
  return v;
}

// `node` must lie inside the tree owned by `holder`; that keeps it valid for as long as this Value
// lives.
Value Value::borrowed(std::shared_ptr<const Json> holder, const Json* node) {
  Value v;
  v.kind = Kind::Data;
  v.holder = std::move(holder);
  v.node = node;
  return v;
}

// With a receiver, the callable shares the receiver's JSON and tuple flag, so the method can later
// reach the value it was read from.
Value Value::callable(std::string name, const Value* receiver) {
  Value v;
  v.kind = Kind::Callable;
  v.name = std::move(name);
  if (receiver) {
    v.holder = receiver->holder;
    v.node = receiver->node;
    v.tuple = receiver->tuple;
  }
  return v;
}

const Json& Value::json() const {
  if (kind != Kind::Data) throw TemplateError(kind == Kind::Undefined ? "'" + name + "' is undefined" : "not a value");
  return *node;
}

// `child_node` must belong to this Value's tree, since the result reuses this holder.
Value Value::child(const Json& child_node) const { return borrowed(holder, &child_node); }

const char* type_name(const Value& value) {
  if (value.is_undefined()) return "Undefined";
  if (value.kind == Value::Kind::Callable) return "method";
  // Both integer storage kinds report "int", and arrays report "tuple" or "list" according to the
  // tuple flag.
  switch (value.node->type()) {
    case Json::value_t::null: return "NoneType";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "int";
    case Json::value_t::number_float: return "float";
    case Json::value_t::string: return "str";
    case Json::value_t::array: return value.tuple ? "tuple" : "list";
    case Json::value_t::object: return "dict";
    default: return "object";
  }
}

bool is_number(const Json& json) { return json.is_number() || json.is_boolean(); }
bool is_integer(const Json& json) { return json.is_number_integer() || json.is_boolean(); }

// Booleans count as 1 and 0, as in Python arithmetic.
double as_double(const Json& json) {
  if (json.is_boolean()) return json.get<bool>() ? 1.0 : 0.0;
  return json.get<double>();
}

long long as_integer(const Json& json) {
  if (json.is_boolean()) return json.get<bool>() ? 1 : 0;
  if (json.is_number_unsigned()) {
    const auto u = json.get<std::uint64_t>();
    // Unsigned JSON above the largest long long cannot fit the signed result, so it raises instead
    // of wrapping.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) throw TemplateError("integer too large");
    return static_cast<long long>(u);
  }
  return json.get<long long>();
}

// Results that fit a long long stay signed. Larger positives up to 2^64-1 become unsigned JSON, so
// 2^63 is stored unsigned. Anything beyond either range raises.
Json make_integer(__int128 value) {
  if (value >= std::numeric_limits<long long>::min() && value <= std::numeric_limits<long long>::max())
    return Json(static_cast<long long>(value));
  if (value > 0 && value <= static_cast<__int128>(std::numeric_limits<std::uint64_t>::max()))
    return Json(static_cast<std::uint64_t>(value));
  throw TemplateError("integer result too large");
}

namespace {

// Widening to 128 bits lets signed and unsigned JSON integers compare exactly, for example 2^64-1
// against -1.
__int128 wide_integer(const Json& json) {
  if (json.is_number_unsigned()) return static_cast<__int128>(json.get<std::uint64_t>());
  if (json.is_boolean()) return json.get<bool>() ? 1 : 0;
  return json.get<long long>();
}

}  // namespace

// Follows Python truthiness: zero, empty strings and empty containers are false, undefined is
// false, and callables are true.
bool truthy(const Value& value) {
  if (value.is_undefined()) return false;
  if (value.kind == Value::Kind::Callable) return true;
  const Json& j = *value.node;
  switch (j.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return j.get<bool>();
    case Json::value_t::number_integer: return j.get<long long>() != 0;
    case Json::value_t::number_unsigned: return j.get<std::uint64_t>() != 0;
    case Json::value_t::number_float: return j.get<double>() != 0.0;
    case Json::value_t::string: return !j.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !j.empty();
    default: return true;
  }
}

bool py_equal(const Json& a, const Json& b) {
  // Numbers compare across types as in Python. Booleans act as 1 and 0, integer pairs compare
  // exactly, and mixed integer/float pairs compare as doubles, so true == 1 and 1 == 1.0.
  if (is_number(a) && is_number(b)) {
    if (is_integer(a) && is_integer(b)) return wide_integer(a) == wide_integer(b);
    return as_double(a) == as_double(b);
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!py_equal(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Key order does not matter: equal sizes plus every key of `a` found in `b` with an equal
    // value is enough.
    for (const auto& [key, item] : a.items()) {
      const auto it = b.find(key);
      if (it == b.end() || !py_equal(item, *it)) return false;
    }
    return true;
  }
  return a == b;
}

bool py_equal(const Value& a, const Value& b) {
  if (a.is_undefined() || b.is_undefined()) return a.is_undefined() && b.is_undefined();
  if (!a.is_data() || !b.is_data()) return false;
  // A tuple never equals a list holding the same items, as in Python.
  if (a.json().is_array() && b.json().is_array() && a.tuple != b.tuple) return false;
  return py_equal(a.json(), b.json());
}

// Only number/number, string/string and array/array pairs are ordered, and any other pair raises.
// Strings compare bytewise, and arrays compare at the first unequal item, then by length.
bool py_less(const Json& a, const Json& b) {
  if (is_number(a) && is_number(b)) {
    if (is_integer(a) && is_integer(b)) return wide_integer(a) < wide_integer(b);
    return as_double(a) < as_double(b);
  }
  if (a.is_string() && b.is_string()) return a.get_ref<const std::string&>() < b.get_ref<const std::string&>();
  if (a.is_array() && b.is_array()) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (py_equal(a[i], b[i])) continue;
      return py_less(a[i], b[i]);
    }
    return a.size() < b.size();
  }
  throw TemplateError("'<' not supported between these values");
}

std::string py_float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Shortest round-trip digits, then Python's layout: positional for decimal
  // exponents -4..15, scientific (at least two exponent digits) otherwise.
  char buf[64];
  // Scientific format without a precision yields the shortest digits that round-trip, such as
  // "1.2345e+03" for 1234.5.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (!sci.empty() && sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  const auto e = sci.find('e');
  std::string digits = sci.substr(0, e);
  const int exponent = std::stoi(sci.substr(e + 1));
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  std::string out = sign;
  // For 1234.5, digits "12345" with exponent 3 give "1234.5". For 100.0, "1" with exponent 2 is
  // padded to "100.0". For 0.001, exponent -3 gives "0.001". 1e16 falls through to "1e+16".
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
      out += digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0') + ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
             digits.substr(static_cast<std::size_t>(exponent) + 1);
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  char exp_buf[16];
  // The exponent is printed with a sign and at least two digits, so 1e-05 stays "1e-05".
  std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + exp_buf;
}

namespace {

// Characters Python's repr() escapes: controls, separators and format characters.
bool printable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD) return false;
  if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F)) return false;
  if ((cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || cp == 0xFEFF) return false;
  if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000) return false;
  if (cp == 0xFFF9 || cp == 0xFFFA || cp == 0xFFFB) return false;
  return true;
}

char32_t decode(const std::string& ch) {
  const auto lead = static_cast<unsigned char>(ch[0]);
  if (ch.size() == 1) return lead;
  char32_t cp = lead & (ch.size() == 2 ? 0x1F : ch.size() == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < ch.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(ch[i]) & 0x3F);
  return cp;
}

}  // namespace

// Each piece is the next character as cut by `utf8_cut` from a window of up to four bytes, and the
// loop advances by the piece's length.
std::vector<std::string> utf8_chars(const std::string& text) {
  std::vector<std::string> out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t n = utf8_cut(std::string_view(text).substr(pos, 4), 1).size();
    out.push_back(text.substr(pos, n));
    pos += n;
  }
  return out;
}

std::string py_string_repr(const std::string& text) {
  const bool has_single = text.find('\'') != std::string::npos;
  const bool has_double = text.find('"') != std::string::npos;
  // Single quotes are used unless the text contains a single quote and no double quote, so it's
  // prints as "it's". Only the chosen quote character is escaped.
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  for (const std::string& ch : utf8_chars(text)) {
    const char32_t cp = decode(ch);
    if (ch.size() == 1 && cp >= 0x80) {  // an invalid byte: shown as its value
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
      out += buf;
      continue;
    }
    if (cp == static_cast<char32_t>(quote) || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (!printable(cp)) {
      char buf[16];
      if (cp < 0x100) std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
      else if (cp < 0x10000) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out += ch;
    }
  }
  out += quote;
  return out;
}

std::string py_repr(const Json& json, bool tuple) {
  switch (json.type()) {
    case Json::value_t::null: return "None";
    case Json::value_t::boolean: return json.get<bool>() ? "True" : "False";
    case Json::value_t::number_integer: return std::to_string(json.get<long long>());
    case Json::value_t::number_unsigned: return std::to_string(json.get<std::uint64_t>());
    case Json::value_t::number_float: return py_float_repr(json.get<double>());
    case Json::value_t::string: return py_string_repr(json.get_ref<const std::string&>());
    case Json::value_t::array: {
      std::string out(1, tuple ? '(' : '[');
      bool first = true;
      for (const auto& item : json) {
        if (!first) out += ", ";
        first = false;
        // Nested arrays always print as lists, because the tuple flag only describes the top-level
        // array.
        out += py_repr(item);
      }
      // A one-item tuple prints as (x,), as in Python.
      if (tuple && json.size() == 1) out += ',';
      out += tuple ? ')' : ']';
      return out;
    }
    case Json::value_t::object: {
      std::string out = "{";
      bool first = true;
      for (const auto& [key, item] : json.items()) {
        if (!first) out += ", ";
        first = false;
        out += py_string_repr(key) + ": " + py_repr(item);
      }
      return out + "}";
    }
    default: return "None";
  }
}

// A top-level string prints raw, while strings nested inside containers print quoted through
// `py_repr`.
std::string py_str(const Json& json) {
  if (json.is_string()) return json.get<std::string>();
  return py_repr(json);
}

std::string py_str(const Value& value) {
  if (value.is_undefined()) return {};
  if (value.kind == Value::Kind::Callable) throw TemplateError("cannot print a method");
  if (value.node->is_string()) return value.node->get<std::string>();
  // `items` holds Values the JSON copy cannot express, so the container is printed from them:
  // undefined items print as Undefined, and nested tuples keep their parentheses.
  if (value.items) {
    std::string out(1, value.tuple ? '(' : '[');
    bool first = true;
    for (const Value& item : *value.items) {
      if (!first) out += ", ";
      first = false;
      if (item.is_undefined()) out += "Undefined";
      else if (item.is_data() && item.node->is_string()) out += py_string_repr(item.node->get<std::string>());
      else out += py_str(item);
    }
    if (value.tuple && value.items->size() == 1) out += ',';
    out += value.tuple ? ')' : ']';
    return out;
  }
  return py_repr(*value.node, value.tuple);
}

Value make_list(std::vector<Value> items, bool tuple) {
  Json out = Json::array();
  bool plain = true;
  for (const auto& v : items) {
    out.push_back(v.is_data() ? v.json() : Json(nullptr));
    // Non-data items are stored as null in the JSON copy. When any item is not plain data
    // (undefined, a callable, a tuple, or carrying its own items), the original Values are kept in
    // `items` so printing and iteration still see them.
    plain = plain && v.is_data() && !v.tuple && !v.items;
  }
  Value list = Value::owned(std::move(out), tuple);
  if (!plain) list.items = std::make_shared<const std::vector<Value>>(std::move(items));
  return list;
}

std::vector<Value> iterate(const Value& value) {
  std::vector<Value> out;
  if (value.is_undefined()) return out;
  if (!value.is_data()) throw TemplateError("method object is not iterable");
  const Json& j = value.json();
  if (j.is_array()) {
    out.reserve(j.size());
    // When original item Values were kept, iteration returns those instead of borrowing children
    // from the JSON copy.
    if (value.items) return *value.items;
    for (const auto& item : j) out.push_back(value.child(item));
  } else if (j.is_object()) {
    out.reserve(j.size());
    // Iterating a mapping yields its keys as new strings; iterating a string yields one-character
    // strings.
    for (const auto& [key, item] : j.items()) out.push_back(Value::owned(Json(key)));
  } else if (j.is_string()) {
    for (auto& ch : utf8_chars(j.get_ref<const std::string&>())) out.push_back(Value::owned(Json(std::move(ch))));
  } else {
    throw TemplateError(std::string("'") + type_name(value) + "' object is not iterable");
  }
  return out;
}

}  // namespace ombrix::jinja
