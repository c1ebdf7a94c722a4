// The built-in filters. Each follows the behaviour of the filter of the
// same name in Jinja, over JSON values; generators are returned as lists.
#include "templates/jinja_filters.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>

namespace ombrix::jinja {

// The counter is incremented before it is compared, so exactly max_loop_iterations passes are
// allowed and the next one throws. The Budget is shared by every loop in one render, nested ones
// included.
void Budget::charge_iteration() {
  if (++loop_iterations > max_loop_iterations) throw TemplateError("too many loop iterations");
}
// The item count is cumulative across the whole render, not per call.
void Budget::charge_items(std::size_t n) {
  items += n;
  if (items > max_items) throw TemplateError("template does too much work");
}
// The byte count is cumulative too: join charges its growing result after each item, so results of
// 2, 4 and 6 bytes cost 12 in total.
void Budget::charge_bytes(std::size_t n) {
  built_bytes += n;
  if (built_bytes > max_built_bytes) throw TemplateError("template builds too much text");
}

namespace {

Value text(std::string s) { return Value::owned(Json(std::move(s))); }
Value boolean(bool b) { return Value::owned(Json(b)); }

// A missing argument counts as false.
bool arg_true(const CallArgs& args, std::size_t i, const char* name) {
  const Value* v = args.get(i, name);
  return v && truthy(*v);
}

// A missing or null argument gives nullopt; any other value is converted to its text form, so
// attribute=0 becomes "0".
std::optional<std::string> text_arg(const CallArgs& args, std::size_t i, const char* name) {
  const Value* v = args.get(i, name);
  if (!v || (v->is_data() && v->json().is_null())) return std::nullopt;
  return py_str(*v);
}

const Json& data(const Value& v) { return v.json(); }

// `attribute="a.b.0"`: a chain of lookups, digit parts being indexes.
Value lookup_attribute(const Value& item, const std::string& attribute) {
  // For "a.b.0" the keys are "a", "b" and the integer 0. An empty part stays a text key, and each
  // step goes through get_item, so a missing link yields whatever get_item returns for it.
  Value current = item;
  for (const auto& part : split(attribute, '.')) {
    Json key = part;
    if (!part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      key = std::stoll(part);
    current = get_item(current, Value::owned(std::move(key)));
  }
  return current;
}

Value lower_if_text(const Value& v) {
  if (v.is_data() && v.json().is_string()) return text(text_lower(v.json().get<std::string>()));
  return v;
}

// The sort / unique / min / max key: attribute(s), lowered unless case-sensitive.
std::function<std::vector<Value>(const Value&)> key_function(const CallArgs& args, std::size_t attr_index,
                                                             bool case_sensitive) {
  // The attribute argument may name several comma-separated paths, for example "last, first", each
  // trimmed and giving one key in order. Only text keys are lowered, so numbers still compare
  // numerically.
  std::vector<std::string> attributes;
  if (auto attr = text_arg(args, attr_index, "attribute")) attributes = split(*attr, ',');
  return [attributes, case_sensitive](const Value& item) {
    std::vector<Value> keys;
    if (attributes.empty()) keys.push_back(item);
    for (const auto& a : attributes) keys.push_back(lookup_attribute(item, trim_ascii(a)));
    if (!case_sensitive)
      for (auto& k : keys) k = lower_if_text(k);
    return keys;
  };
}

// Compares key lists lexicographically. Equal lists return false, which is what lets stable_sort
// keep equal items in their input order. Undefined keys throw instead of comparing.
bool keys_less(const std::vector<Value>& a, const std::vector<Value>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a[i].is_data() || !b[i].is_data()) throw TemplateError("cannot compare undefined values");
    if (py_less(a[i].json(), b[i].json())) return true;
    if (py_less(b[i].json(), a[i].json())) return false;
  }
  return false;
}

Value to_list(std::vector<Value> items) { return make_list(std::move(items)); }

// The three indexes are the positional slots for reverse, case_sensitive and attribute: sort
// passes 0, 1 and 2, while dictsort passes 99 so that only named arguments count. Keys are
// computed once per item. Reverse flips the comparator instead of reversing the result, so equal
// items still keep their input order.
std::vector<Value> sorted(std::vector<Value> items, const CallArgs& args, Budget& budget, std::size_t reverse_index,
                          std::size_t case_index, std::size_t attr_index) {
  const bool reverse = arg_true(args, reverse_index, "reverse");
  const auto key = key_function(args, attr_index, arg_true(args, case_index, "case_sensitive"));
  budget.charge_items(items.size());
  std::vector<std::pair<std::vector<Value>, Value>> keyed;
  keyed.reserve(items.size());
  for (auto& item : items) keyed.emplace_back(key(item), std::move(item));
  std::stable_sort(keyed.begin(), keyed.end(), [reverse](const auto& a, const auto& b) {
    return reverse ? keys_less(b.first, a.first) : keys_less(a.first, b.first);
  });
  std::vector<Value> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

// Only a strictly better key replaces the current best, so among equal keys the first wins: max of
// [1, 1] returns the item at index 0. An empty input gives an undefined value carrying the
// message.
Value min_or_max(const Value& input, const CallArgs& args, Budget& budget, bool want_max) {
  const auto items = iterate(input);
  budget.charge_items(items.size());
  if (items.empty()) return Value::undefined("No aggregated item, sequence was empty.");
  const auto key = key_function(args, 1, arg_true(args, 0, "case_sensitive"));
  std::size_t best = 0;
  auto best_key = key(items[0]);
  for (std::size_t i = 1; i < items.size(); ++i) {
    auto k = key(items[i]);
    if (want_max ? keys_less(best_key, k) : keys_less(k, best_key)) {
      best = i;
      best_key = std::move(k);
    }
  }
  return items[best];
}

// Python's int() of a text: optional sign, digits with single underscores between.
std::optional<long long> parse_int_text(const std::string& raw, int base) {
  // For "-0x1_F" in base 16, the sign is removed, then the prefix, then the underscore, leaving
  // "1F", which is 31; the result is -31. A 0x prefix is only stripped in base 16, so "0x10" in
  // base 10 stops strtoll at x and gives nullopt.
  std::string s = utf8_trim(raw);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  if (base == 16 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
  if (base == 8 && s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'O')) s.erase(0, 2);
  if (base == 2 && s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) s.erase(0, 2);
  if (s.empty() || s.front() == '_' || s.back() == '_' || s.find("__") != std::string::npos) return std::nullopt;
  s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, base);
  // strtoll would accept its own sign or a leading space, so a text still starting with one after
  // the first sign was removed, such as "--5", is refused.
  if (end != s.c_str() + s.size() || s[0] == '+' || s[0] == '-' || s[0] == ' ') return std::nullopt;
  // An out-of-range integer throws instead of falling back to the default.
  if (errno == ERANGE) throw TemplateError("integer too large");
  return negative ? -v : v;
}

// Python's float() of a text.
std::optional<double> parse_float_text(const std::string& raw) {
  std::string s = utf8_trim(raw);
  std::string body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.erase(0, 1);
  const std::string lower = ascii_lower(body);
  // The inf, infinity and nan spellings, in any case and with an optional sign, are handed
  // straight to strtod.
  if (lower == "inf" || lower == "infinity" || lower == "nan") return std::strtod(s.c_str(), nullptr);
  if (body.empty() || body.front() == '_' || body.back() == '_' || body.find("__") != std::string::npos) return std::nullopt;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    const bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-' || c == '_';
    if (!ok) return std::nullopt;
    // An underscore must sit between two digits: "1_000.5" passes and "1_.5" fails. i + 1 is in
    // range because a trailing underscore was already refused.
    if (c == '_' && !(i > 0 && body[i - 1] >= '0' && body[i - 1] <= '9' && body[i + 1] >= '0' && body[i + 1] <= '9'))
      return std::nullopt;
  }
  s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // strtod must consume the whole text, so "1e" and "1.2.3" give nullopt.
  if (end != s.c_str() + s.size() || s.find_first_of("xXpP") != std::string::npos) return std::nullopt;
  return v;
}

// Truncates toward zero: 2.9 becomes 2 and -2.9 becomes -2. The bound of 9.2e18 sits below 2^63,
// about 9.22e18, so every value that passes fits in a long long. The callers handle NaN before
// calling this.
long long float_to_int(double d) {
  if (std::isinf(d)) throw TemplateError("cannot convert float infinity to integer");
  if (d >= 9.2e18 || d <= -9.2e18) throw TemplateError("integer too large");
  return static_cast<long long>(d);
}

// Integers pass through, floats are truncated, and texts are tried first as an integer in the
// given base, then as a float. Anything else gives the default: "42" becomes 42, "3.7" becomes 3,
// and "abc" becomes 0. A NaN gives the default instead of throwing.
Value filter_int(const Value& input, const CallArgs& args) {
  const Value* fallback = args.get(0, "default");
  const Value def = fallback ? *fallback : Value::owned(Json(0));
  const int base = static_cast<int>(args.get(1, "base") ? as_integer(data(*args.get(1, "base"))) : 10);
  const Json& j = data(input);
  if (is_integer(j)) return Value::owned(Json(as_integer(j)));
  if (j.is_number_float()) {
    if (std::isnan(j.get<double>())) return def;
    return Value::owned(Json(float_to_int(j.get<double>())));
  }
  if (j.is_string()) {
    if (auto v = parse_int_text(j.get<std::string>(), base)) return Value::owned(Json(*v));
    if (auto f = parse_float_text(j.get<std::string>())) {
      if (std::isnan(*f)) return def;
      return Value::owned(Json(float_to_int(*f)));
    }
  }
  return def;
}

// Any number becomes a float, and a text is parsed with float() rules. Anything unparsable, null
// included, gives the default of 0.0.
Value filter_float(const Value& input, const CallArgs& args) {
  const Value* fallback = args.get(0, "default");
  const Value def = fallback ? *fallback : Value::owned(Json(0.0));
  const Json& j = data(input);
  if (is_number(j)) return Value::owned(Json(as_double(j)));
  if (j.is_string())
    if (auto f = parse_float_text(j.get<std::string>())) return Value::owned(Json(*f));
  return def;
}

// Python's round(x, n) for floats: correctly rounded, ties to even on the exact binary value.
double round_float(double x, long long digits) {
  if (!std::isfinite(x)) return x;
  if (digits >= 0) {
    if (digits > 300) return x;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(digits), x);
    return std::strtod(buf, nullptr);
  }
  const double scale = std::pow(10.0, static_cast<double>(-digits));
  return std::nearbyint(x / scale) * scale;
}

// In common mode an integer only changes when precision is negative, and it stays an integer. ceil
// and floor scale, round and unscale, and always return a float: 2.341 floored at precision 1
// gives 23.41, then 23, then 2.3.
Value filter_round(const Value& input, const CallArgs& args) {
  const long long precision = args.get(0, "precision") ? as_integer(data(*args.get(0, "precision"))) : 0;
  const std::string method = text_arg(args, 1, "method").value_or("common");
  const Json& j = data(input);
  if (!is_number(j)) throw TemplateError("round() needs a number");
  if (method == "common") {
    if (is_integer(j)) {
      long long v = as_integer(j);
      if (precision < 0) {
        const double r = round_float(static_cast<double>(v), precision);
        v = static_cast<long long>(r);
      }
      return Value::owned(Json(v));
    }
    return Value::owned(Json(round_float(j.get<double>(), precision)));
  }
  if (method != "ceil" && method != "floor") throw TemplateError("method must be common, ceil or floor");
  const double scale = std::pow(10.0, static_cast<double>(precision));
  const double scaled = as_double(j) * scale;
  return Value::owned(Json((method == "ceil" ? std::ceil(scaled) : std::floor(scaled)) / scale));
}

void json_escape(const std::string& s, std::string& out) {
  out += '"';
  for (const auto& ch : utf8_chars(s)) {
    const auto c = static_cast<unsigned char>(ch[0]);
    char buf[16];
    if (ch.size() == 1 && c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '<': case '>': case '&': case '\'':  // safe to embed in HTML
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
          continue;
        default:
          if (c < 0x20) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
          continue;
      }
    }
    // A lone byte of 0x80 or above, which cannot start a valid character, is written as U+FFFD.
    char32_t cp = 0xFFFD;
    if (ch.size() > 1) {
      // The lead byte keeps 5, 4 or 3 payload bits for 2-, 3- and 4-byte sequences, and each
      // continuation byte then adds its low 6 bits.
      cp = c & (ch.size() == 2 ? 0x1F : ch.size() == 3 ? 0x0F : 0x07);
      for (std::size_t i = 1; i < ch.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(ch[i]) & 0x3F);
    }
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)),
                    static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
    }
    out += buf;
  }
  out += '"';
}

// Python's json.dumps(value, sort_keys=True, indent=indent), made safe for HTML.
void to_json(const Json& j, int indent, int depth, std::string& out) {
  const auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent * level), ' ');
  };
  switch (j.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += j.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_float: {
      const double d = j.get<double>();
      out += std::isnan(d) ? "NaN" : std::isinf(d) ? (d > 0 ? "Infinity" : "-Infinity") : py_float_repr(d);
      return;
    }
    case Json::value_t::string: json_escape(j.get_ref<const std::string&>(), out); return;
    case Json::value_t::array: {
      if (j.empty()) { out += "[]"; return; }
      out += '[';
      for (std::size_t i = 0; i < j.size(); ++i) {
        if (i) out += indent >= 0 ? "," : ", ";
        if (indent >= 0) newline(depth + 1);
        to_json(j[i], indent, depth + 1, out);
      }
      if (indent >= 0) newline(depth);
      out += ']';
      return;
    }
    case Json::value_t::object: {
      if (j.empty()) { out += "{}"; return; }
      std::map<std::string, const Json*> sorted_members;
      for (const auto& [key, item] : j.items()) sorted_members[key] = &item;
      out += '{';
      bool first = true;
      for (const auto& [key, item] : sorted_members) {
        if (!first) out += indent >= 0 ? "," : ", ";
        first = false;
        if (indent >= 0) newline(depth + 1);
        json_escape(key, out);
        out += ": ";
        to_json(*item, indent, depth + 1, out);
      }
      if (indent >= 0) newline(depth);
      out += '}';
      return;
    }
    // Integer types fall through to the library's own dump.
    default: out += j.dump(); return;
  }
}

// Jinja's title: each word (split at white space, '-', and opening brackets) gets
// an upper-case first letter and lower-case rest.
std::string title_case(const std::string& s) {
  std::string out;
  bool word_start = true;
  for (const auto& ch : utf8_chars(s)) {
    const bool boundary = ch == "-" || ch == "(" || ch == "{" || ch == "[" || ch == "<" || utf8_trim(ch).empty();
    if (boundary) {
      out += ch;
      word_start = true;
    } else {
      out += word_start ? text_upper(ch) : text_lower(ch);
      word_start = false;
    }
  }
  return out;
}

// Positional arguments are laid out as (attribute, test, test arguments...) for the attr variants
// and (test, test arguments...) otherwise. Only positional values after the test name reach the
// test. Without a test, truthiness decides, and the whole item is kept, not its attribute.
std::vector<Value> select_items(const Value& input, const CallArgs& args, bool by_attribute, bool keep_matching) {
  std::size_t next = 0;
  std::optional<std::string> attribute;
  if (by_attribute) {
    attribute = text_arg(args, next++, "attribute");
    if (!attribute) throw TemplateError("selectattr needs an attribute");
  }
  const Value* test_name = args.get(next, "test");
  CallArgs test_args;
  for (std::size_t i = next + 1; i < args.positional.size(); ++i) test_args.positional.push_back(args.positional[i]);
  std::vector<Value> out;
  for (const Value& item : iterate(input)) {
    const Value subject = attribute ? lookup_attribute(item, *attribute) : item;
    const bool passed = test_name ? apply_test(py_str(*test_name), subject, test_args) : truthy(subject);
    // Comparing against keep_matching lets one loop serve both filters: select keeps the items
    // that pass, reject keeps the ones that fail.
    if (passed == keep_matching) out.push_back(item);
  }
  return out;
}

std::vector<Value> map_items(const Value& input, const CallArgs& args, Budget& budget) {
  std::vector<Value> out;
  const auto items = iterate(input);
  budget.charge_items(items.size());
  // With no positional arguments this is attribute mode, and slot 99 means only the named
  // attribute and default are read. The default replaces only undefined results, not null or empty
  // ones.
  if (args.positional.empty()) {
    const auto attribute = text_arg(args, 99, "attribute");
    if (!attribute) throw TemplateError("map needs a filter name or an attribute");
    const Value* fallback = args.get(99, "default");
    for (const Value& item : items) {
      Value v = lookup_attribute(item, *attribute);
      out.push_back(v.is_undefined() && fallback ? *fallback : v);
    }
    return out;
  }
  // The first positional value names the filter. The remaining positional values and all named
  // ones are passed to every call of it.
  const std::string filter = py_str(args.positional[0]);
  CallArgs rest;
  rest.positional.assign(args.positional.begin() + 1, args.positional.end());
  rest.named = args.named;
  for (const Value& item : items) out.push_back(apply_filter(filter, item, rest, budget));
  return out;
}

// The total starts at start, or 0, and each value is added with binary_op's rules, so [1, 2.5]
// sums to 3.5. Texts are refused even when start is a text.
Value filter_sum(const Value& input, const CallArgs& args, Budget& budget) {
  const auto attribute = text_arg(args, 0, "attribute");
  const Value* start = args.get(1, "start");
  Value total = start ? *start : Value::owned(Json(0));
  for (const Value& item : iterate(input)) {
    const Value v = attribute ? lookup_attribute(item, *attribute) : item;
    if (v.is_data() && v.json().is_string()) throw TemplateError("sum() cannot add texts");
    total = binary_op("+", total, v, budget);
  }
  return total;
}

// Only the first key is used, even when several attributes are given. The original item, not its
// lowered key, is kept, and the first occurrence wins. Each item costs seen.size() + 1 items, so n
// distinct items cost n(n+1)/2: 4 items cost 10.
std::vector<Value> unique_items(const Value& input, const CallArgs& args, Budget& budget) {
  const auto key = key_function(args, 1, arg_true(args, 0, "case_sensitive"));
  std::vector<Value> out;
  std::vector<Value> seen;
  for (const Value& item : iterate(input)) {
    const Value k = key(item)[0];
    budget.charge_items(seen.size() + 1);
    if (std::any_of(seen.begin(), seen.end(), [&](const Value& s) { return py_equal(s, k); })) continue;
    seen.push_back(k);
    out.push_back(item);
  }
  return out;
}

// An undefined value has length 0, and texts are counted in UTF-8 characters, so "é" has length 1.
Value length_of(const Value& input) {
  if (input.is_undefined()) return Value::owned(Json(0));
  const Json& j = data(input);
  if (j.is_string()) return Value::owned(Json(static_cast<long long>(utf8_length(j.get_ref<const std::string&>()))));
  if (j.is_array() || j.is_object()) return Value::owned(Json(static_cast<long long>(j.size())));
  throw TemplateError(std::string("object of type '") + type_name(input) + "' has no len()");
}

// Each member becomes a two-item tuple of key and value, in the JSON object's iteration order. An
// undefined input gives an empty list.
Value items_of(const Value& input) {
  std::vector<Value> pairs;
  if (input.is_undefined()) return make_list(std::move(pairs));
  if (!data(input).is_object()) throw TemplateError("items filter needs a mapping");
  for (const auto& [key, item] : data(input).items()) pairs.push_back(Value::owned(Json::array({key, item}), true));
  return make_list(std::move(pairs));
}

// Python's str.center: the extra space goes right unless both the padding and
// the width are odd.
std::string center(const std::string& s, long long width) {
  const long long length = static_cast<long long>(utf8_length(s));
  if (width <= length) return s;
  const long long pad = width - length;
  const long long left = pad / 2 + (pad & width & 1);
  return std::string(static_cast<std::size_t>(left), ' ') + s + std::string(static_cast<std::size_t>(pad - left), ' ');
}

// Texts up to length + leeway characters are returned unchanged. Otherwise length minus the end
// text's length characters are kept and, unless killwords is set, cut back to the last space.
// "hello big world" with length 9 and leeway 0 keeps "hello ", trims it to "hello", and returns
// "hello...".
std::string truncate(const std::string& s, const CallArgs& args) {
  const Value* length_arg = args.get(0, "length");
  const long long length = length_arg ? as_integer(data(*length_arg)) : 255;
  const bool kill_words = arg_true(args, 1, "killwords");
  const std::string end = text_arg(args, 2, "end").value_or("...");
  const Value* leeway_arg = args.get(3, "leeway");
  const long long leeway = leeway_arg && leeway_arg->is_data() && !leeway_arg->json().is_null() ? as_integer(leeway_arg->json()) : 5;
  if (length < static_cast<long long>(utf8_length(end))) throw TemplateError("truncate length is shorter than its end text");
  if (leeway < 0) throw TemplateError("truncate leeway must be positive");
  const auto chars = utf8_chars(s);
  if (static_cast<long long>(chars.size()) <= length + leeway) return s;
  std::string head;
  const long long keep = length - static_cast<long long>(utf8_length(end));
  for (long long i = 0; i < keep && i < static_cast<long long>(chars.size()); ++i) head += chars[static_cast<std::size_t>(i)];
  if (!kill_words) {
    const std::size_t space = head.rfind(' ');
    if (space != std::string::npos) head.erase(space);
  }
  return head + end;
}

// Counts runs of word characters. In ASCII those are letters, digits and underscore; a multibyte
// character counts when it is not blank and has distinct upper and lower forms. "a-b c" has 3
// words, and uncased multibyte characters split words.
long long word_count(const std::string& s) {
  long long count = 0;
  bool in_word = false;
  for (const auto& ch : utf8_chars(s)) {
    const auto c = static_cast<unsigned char>(ch[0]);
    const bool word = ch.size() > 1 ? !utf8_trim(ch).empty() && text_upper(ch) != text_lower(ch)
                                    : (std::isalnum(c) || c == '_');
    if (word && !in_word) ++count;
    in_word = word;
  }
  return count;
}

}  // namespace

// Dispatches on the filter name, including the aliases d for default and count for length. Any
// name not listed throws TemplateError.
Value apply_filter(const std::string& name, const Value& input, const CallArgs& args, Budget& budget) {
  if (name == "default" || name == "d") {
    const Value* fallback = args.get(0, "default_value");
    const bool boolean_mode = arg_true(args, 1, "boolean");
    // In boolean mode falsy values are replaced too. With no fallback given, the result is the
    // empty text.
    if (input.is_undefined() || (boolean_mode && !truthy(input))) return fallback ? *fallback : text("");
    return input;
  }
  if (name == "length" || name == "count") return length_of(input);
  if (name == "string") return text(py_str(input));
  if (name == "upper") return text(text_upper(py_str(input)));
  if (name == "lower") return text(text_lower(py_str(input)));
  if (name == "capitalize") return text(text_capitalize(py_str(input)));
  if (name == "title") return text(title_case(py_str(input)));
  if (name == "trim") {
    const auto chars = text_arg(args, 0, "chars");
    return text(text_strip(py_str(input), chars ? &*chars : nullptr, true, true));
  }
  if (name == "replace") {
    const Value* old_arg = args.get(0, "old");
    const Value* new_arg = args.get(1, "new");
    if (!old_arg || !new_arg) throw TemplateError("replace needs the old and the new text");
    const std::string old = py_str(*old_arg);
    const std::string replacement = py_str(*new_arg);
    const Value* count = args.get(2, "count");
    // A missing or null count becomes -1, which is passed on to text_replace.
    const long long n = count && count->is_data() && !count->json().is_null() ? as_integer(count->json()) : -1;
    return text(text_replace(py_str(input), old, replacement, n, budget));
  }
  if (name == "join") {
    // The separator comes from position 0 or the named argument d, and an item's attribute is read
    // when one is named.
    const auto separator = text_arg(args, 0, "d").value_or("");
    const auto attribute = text_arg(args, 1, "attribute");
    std::string out;
    bool first = true;
    for (const Value& item : iterate(input)) {
      if (!first) out += separator;
      first = false;
      out += py_str(attribute ? lookup_attribute(item, *attribute) : item);
      budget.charge_bytes(out.size());
    }
    return text(std::move(out));
  }
  if (name == "first" || name == "last") {
    const auto items = iterate(input);
    if (items.empty()) return Value::undefined(std::string("No ") + name + " item, sequence was empty.");
    return name == "first" ? items.front() : items.back();
  }
  if (name == "list") {
    // A non-tuple list is returned as the same value. Tuples, texts and mappings are converted
    // through iterate.
    if (input.is_data() && data(input).is_array() && !input.tuple) return input;
    return to_list(iterate(input));
  }
  if (name == "reverse") {
    if (input.is_data() && data(input).is_string()) {
      auto chars = utf8_chars(data(input).get<std::string>());
      std::string out;
      for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
      return text(std::move(out));
    }
    auto items = iterate(input);
    std::reverse(items.begin(), items.end());
    return to_list(items);
  }
  if (name == "sort") return to_list(sorted(iterate(input), args, budget, 0, 1, 2));
  if (name == "unique") return to_list(unique_items(input, args, budget));
  if (name == "min" || name == "max") return min_or_max(input, args, budget, name == "max");
  if (name == "sum") return filter_sum(input, args, budget);
  if (name == "abs") {
    const Json& j = data(input);
    if (is_integer(j)) {
      const long long v = as_integer(j);
      // The most negative long long has no positive counterpart, so negating it would overflow; it
      // throws instead.
      if (v == std::numeric_limits<long long>::min()) throw TemplateError("integer result too large");
      return Value::owned(Json(v < 0 ? -v : v));
    }
    if (j.is_number_float()) return Value::owned(Json(std::fabs(j.get<double>())));
    throw TemplateError(std::string("bad operand type for abs(): '") + type_name(input) + "'");
  }
  if (name == "round") return filter_round(input, args);
  if (name == "int") return filter_int(input, args);
  if (name == "float") return filter_float(input, args);
  if (name == "tojson") {
    const Value* indent = args.get(0, "indent");
    std::string out;
    // A missing or null indent becomes -1, the compact single-line form.
    to_json(data(input), indent && indent->is_data() && !indent->json().is_null() ? static_cast<int>(as_integer(indent->json())) : -1,
            0, out);
    budget.charge_bytes(out.size());
    return text(std::move(out));
  }
  if (name == "items") return items_of(input);
  if (name == "center") {
    const Value* width = args.get(0, "width");
    return text(center(py_str(input), width ? as_integer(data(*width)) : 80));
  }
  if (name == "truncate") return text(truncate(py_str(input), args));
  if (name == "wordcount") return Value::owned(Json(word_count(py_str(input))));
  if (name == "dictsort") {
    // The pairs come from items_of and are sorted by lookup_attribute with attribute "0" for the
    // key or "1" for the value, using the digit-index rule. All positional slots are 99, so sorted
    // reads only the named arguments built here.
    const auto pairs = iterate(items_of(input));
    const std::string by = text_arg(args, 2, "by").value_or("key");
    if (by != "key" && by != "value") throw TemplateError("dictsort: by must be key or value");
    CallArgs sort_args;
    sort_args.named.emplace_back("reverse", args.get(3, "reverse") ? *args.get(3, "reverse") : boolean(false));
    sort_args.named.emplace_back("case_sensitive", args.get(0, "case_sensitive") ? *args.get(0, "case_sensitive") : boolean(false));
    sort_args.named.emplace_back("attribute", text(by == "key" ? "0" : "1"));
    return to_list(sorted(pairs, sort_args, budget, 99, 99, 99));
  }
  if (name == "selectattr" || name == "rejectattr") return to_list(select_items(input, args, true, name == "selectattr"));
  if (name == "select" || name == "reject") return to_list(select_items(input, args, false, name == "select"));
  if (name == "map") return to_list(map_items(input, args, budget));
  throw TemplateError("no filter named '" + name + "'");
}

}  // namespace ombrix::jinja
