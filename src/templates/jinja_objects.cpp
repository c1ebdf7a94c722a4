// Member and element lookup, `in`, and the methods callable on values. Lookup
// follows Jinja's sandbox: a method of the value's type wins for `.name`, a
// member wins for `[key]`, and anything missing is undefined rather than an error.
#include "templates/jinja_filters.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>

namespace ombrix::jinja {

namespace {

// Linear scan comparing each listed C string with `name` through std::string's `==`. The tables
// are small, so the scan cost stays negligible.
template <std::size_t N>
bool listed(const std::array<const char*, N>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// Any name in this table makes `.name` on a dict return a callable instead of the key's value.
// With a key "items", `d.items` gives the method, but `d["items"]` still gives the stored value.
// Names listed here but not handled in call_dict_method fail only when called.
constexpr std::array<const char*, 11> kDictMethods = {"clear", "copy", "fromkeys", "get", "items", "keys",
                                                      "pop", "popitem", "setdefault", "update", "values"};
// Used for arrays whose Value is not flagged as a tuple. Only count, index and copy are
// implemented in call_list_method; the rest throw when called.
constexpr std::array<const char*, 11> kListMethods = {"append", "clear", "copy", "count", "extend", "index",
                                                      "insert", "pop", "remove", "reverse", "sort"};
// Tuples expose only the two non-mutating sequence methods.
constexpr std::array<const char*, 2> kTupleMethods = {"count", "index"};
// String method names that shadow nothing, because strings have no members. Only some are
// implemented in call_str_method; a listed name that is not implemented still resolves, then
// throws "not available" when called.
constexpr std::array<const char*, 47> kStrMethods = {
    "capitalize", "casefold", "center", "count", "encode", "endswith", "expandtabs", "find", "format",
    "format_map", "index", "isalnum", "isalpha", "isascii", "isdecimal", "isdigit", "isidentifier", "islower",
    "isnumeric", "isprintable", "isspace", "istitle", "isupper", "join", "ljust", "lower", "lstrip", "maketrans",
    "partition", "removeprefix", "removesuffix", "replace", "rfind", "rindex", "rjust", "rpartition", "rsplit",
    "rstrip", "split", "splitlines", "startswith", "strip", "swapcase", "title", "translate", "upper", "zfill"};

// The table is chosen by JSON type, and the tuple flag separates tuples from lists. Numbers,
// booleans and null have no methods, so `.name` on them always falls through to undefined.
bool has_method(const Value& obj, const std::string& name) {
  const Json& j = obj.json();
  if (j.is_object()) return listed(kDictMethods, name);
  if (j.is_string()) return listed(kStrMethods, name);
  if (j.is_array()) return obj.tuple ? listed(kTupleMethods, name) : listed(kListMethods, name);
  return false;
}

[[noreturn]] void undefined_error(const Value& v) { throw TemplateError("'" + v.name + "' is undefined"); }

// Python sequence indexing: negative counts from the end; nullopt when out of range.
std::optional<std::size_t> sequence_index(long long index, std::size_t size) {
  if (index < 0) index += static_cast<long long>(size);
  if (index < 0 || static_cast<std::size_t>(index) >= size) return std::nullopt;
  return static_cast<std::size_t>(index);
}

// A positional slot wins over the keyword. A missing, non-data or non-text argument throws. The
// returned reference points into `args`, so it is valid only while `args` lives.
const std::string& text_arg(const CallArgs& args, std::size_t i, const char* name) {
  const Value* v = args.get(i, name);
  if (!v || !v->is_data() || !v->json().is_string()) throw TemplateError(std::string("expected a text argument '") + name + "'");
  return v->json().get_ref<const std::string&>();
}

// An absent argument yields `fallback`. An argument that is present but not an integer, including
// an explicit none, throws instead of falling back.
long long int_arg(const CallArgs& args, std::size_t i, const char* name, long long fallback) {
  const Value* v = args.get(i, name);
  if (!v) return fallback;
  if (!v->is_data() || !is_integer(v->json())) throw TemplateError(std::string("expected an integer argument '") + name + "'");
  return as_integer(v->json());
}

// The result's byte length is charged to the budget before the Value is built.
Value text_value(std::string text, Budget& budget) {
  budget.charge_bytes(text.size());
  return Value::owned(Json(std::move(text)));
}

// The dict's size is charged once up front for every method, including a plain `get`.
Value call_dict_method(const Value& self, const std::string& name, const CallArgs& args, Budget& budget) {
  const Json& d = self.json();
  budget.charge_items(d.size());
  if (name == "get") {
    const Value* key = args.get(0, "key");
    if (!key) throw TemplateError("get expected at least 1 argument");
    const Value* fallback = args.get(1, "default");
    // Only text keys can match, because JSON object keys are strings. Any other key type silently
    // yields the default, and so does a missing key. Without a default the result is none.
    if (key->is_data() && key->json().is_string()) {
      const auto it = d.find(key->json().get<std::string>());
      if (it != d.end()) return self.child(*it);
    }
    return fallback ? *fallback : Value::owned(Json(nullptr));
  }
  if (name == "items") {
    std::vector<Value> pairs;
    // Each pair is built as a two-element tuple (second argument true), so `for k, v in d.items()`
    // can unpack it and `in` tests treat it as hashable.
    for (const auto& [key, item] : d.items()) pairs.push_back(Value::owned(Json::array({key, item}), true));
    return make_list(std::move(pairs));
  }
  if (name == "keys" || name == "values") {
    Json out = Json::array();
    // Both results are plain lists, not tuples, holding either the key strings or the stored
    // values in the object's own iteration order.
    for (const auto& [key, item] : d.items()) out.push_back(name == "keys" ? Json(key) : item);
    return Value::owned(std::move(out));
  }
  if (name == "copy") return Value::owned(d);
  // Mutating dict methods such as pop or update reach this throw, so templates cannot change
  // context data.
  throw TemplateError("method dict." + name + " is not available");
}

// `call` dispatches here only when the receiver is a JSON string, so the get_ref below cannot hit
// a type mismatch.
Value call_str_method(const Value& self, const std::string& name, const CallArgs& args, Budget& budget) {
  const std::string& s = self.json().get_ref<const std::string&>();
  if (name == "upper") return text_value(text_upper(s), budget);
  if (name == "lower") return text_value(text_lower(s), budget);
  if (name == "capitalize") return text_value(text_capitalize(s), budget);
  if (name == "strip" || name == "lstrip" || name == "rstrip") {
    const Value* chars = args.get(0, "chars");
    const std::string* set = nullptr;
    if (chars && chars->is_data() && chars->json().is_string()) set = &chars->json().get_ref<const std::string&>();
    // `name != "rstrip"` enables left stripping and `name != "lstrip"` enables right stripping:
    // strip does both, lstrip only left, rstrip only right. A missing or non-text `chars` passes
    // nullptr and leaves the set to text_strip.
    return text_value(text_strip(s, set, name != "rstrip", name != "lstrip"), budget);
  }
  if (name == "replace") {
    // The count defaults to -1, which is passed straight to text_replace. The budget is given both
    // to text_replace and to the final charge.
    return text_value(text_replace(s, text_arg(args, 0, "old"), text_arg(args, 1, "new"), int_arg(args, 2, "count", -1), budget),
                      budget);
  }
  if (name == "split") {
    const Value* sep = args.get(0, "sep");
    const std::string* separator = nullptr;
    // An absent sep or an explicit none passes nullptr to text_split. Any other non-text separator
    // is rejected.
    if (sep && sep->is_data() && sep->json().is_string()) separator = &sep->json().get_ref<const std::string&>();
    else if (sep && !(sep->is_data() && sep->json().is_null())) throw TemplateError("split separator must be text");
    Json out = Json::array();
    for (auto& part : text_split(s, separator, int_arg(args, 1, "maxsplit", -1))) out.push_back(std::move(part));
    // Parts are charged after the split, one item per resulting element.
    budget.charge_items(out.size());
    return Value::owned(std::move(out));
  }
  if (name == "startswith" || name == "endswith") {
    const Value* arg = args.get(0, "prefix");
    if (!arg || !arg->is_data()) throw TemplateError(name + " expects text");
    // Accepts one text or a tuple of texts, as in Python. A list, or a tuple with a non-text
    // element, throws.
    std::vector<std::string> candidates;
    if (arg->json().is_string()) candidates.push_back(arg->json().get<std::string>());
    else if (arg->json().is_array() && arg->tuple)
      for (const auto& c : arg->json()) {
        if (!c.is_string()) throw TemplateError(name + " expects text");
        candidates.push_back(c.get<std::string>());
      }
    else throw TemplateError(name + " expects text or a tuple of texts");
    for (const auto& c : candidates) {
      // Skipping a candidate longer than the subject keeps `s.size() - c.size()` below from
      // underflowing. It also makes such candidates simply not match.
      if (c.size() > s.size()) continue;
      // endswith compares the last `c.size()` bytes. An empty candidate matches at either end, so
      // `"x".startswith("")` is true.
      if (name == "startswith" ? s.compare(0, c.size(), c) == 0 : s.compare(s.size() - c.size(), c.size(), c) == 0)
        return Value::owned(Json(true));
    }
    return Value::owned(Json(false));
  }
  // `s` is the separator here, so `", ".join(["a","b"])` builds "a, b". Each item is charged its
  // own length plus the separator's length.
  if (name == "join") {
    const Value* items = args.get(0, "iterable");
    if (!items) throw TemplateError("join expects an iterable");
    std::string out;
    bool first = true;
    for (const Value& item : iterate(*items)) {
      if (!item.is_data() || !item.json().is_string()) throw TemplateError("join expects text items");
      if (!first) out += s;
      first = false;
      out += item.json().get_ref<const std::string&>();
      budget.charge_bytes(s.size() + item.json().get_ref<const std::string&>().size());
    }
    return Value::owned(Json(std::move(out)));
  }
  if (name == "count" || name == "find") {
    const std::string& needle = text_arg(args, 0, "sub");
    if (name == "count") {
      // An empty needle counts every character boundary, as Python does: "abc".count("") is 4.
      // Characters are counted with utf8_chars, not bytes.
      if (needle.empty()) return Value::owned(Json(static_cast<long long>(utf8_chars(s).size() + 1)));
      long long count = 0;
      // The search resumes after each match, so matches never overlap: "aaaa".count("aa") is 2.
      for (std::size_t pos = s.find(needle); pos != std::string::npos; pos = s.find(needle, pos + needle.size())) ++count;
      return Value::owned(Json(count));
    }
    const std::size_t pos = s.find(needle);
    if (pos == std::string::npos) return Value::owned(Json(-1));
    // The byte offset is converted to a character index by counting characters in the prefix. In
    // "é!", find("!") gives byte 2 but returns 1, because é takes two bytes in UTF-8.
    return Value::owned(Json(static_cast<long long>(utf8_chars(s.substr(0, pos)).size())));
  }
  if (name == "islower") return Value::owned(Json(text_is_lower(s)));
  if (name == "isupper") return Value::owned(Json(text_is_upper(s)));
  throw TemplateError("method str." + name + " is not available");
}

// Works for both lists and tuples; has_method has already limited tuples to count and index. The
// list size is charged before searching.
Value call_list_method(const Value& self, const std::string& name, const CallArgs& args, Budget& budget) {
  const Json& list = self.json();
  budget.charge_items(list.size());
  const Value* arg = args.get(0, "value");
  // Without an argument, count and index fall through to the "not available" error instead of
  // reporting a missing argument.
  if ((name == "count" || name == "index") && arg) {
    long long count = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Elements are compared with py_equal through child values, so for example 1 and 1.0 compare
      // equal if py_equal treats them so.
      if (!py_equal(self.child(list[i]), *arg)) continue;
      if (name == "index") return Value::owned(Json(static_cast<long long>(i)));
      ++count;
    }
    if (name == "index") throw TemplateError("value is not in list");
    return Value::owned(Json(count));
  }
  if (name == "copy" && !self.tuple) return Value::owned(list);
  throw TemplateError("method list." + name + " is not available");
}

// Keyword arguments are rejected and all positional arguments must be integers. With one argument
// it is the stop and the start is 0.
Value call_range(const CallArgs& args, Budget& budget) {
  if (!args.named.empty()) throw TemplateError("range() takes no keyword arguments");
  std::vector<long long> n;
  for (const Value& v : args.positional) {
    if (!v.is_data() || !is_integer(v.json())) throw TemplateError("range() expects integers");
    n.push_back(as_integer(v.json()));
  }
  if (n.empty() || n.size() > 3) throw TemplateError("range() expects 1 to 3 arguments");
  const long long start = n.size() == 1 ? 0 : n[0];
  const long long stop = n.size() == 1 ? n[0] : n[1];
  const long long step = n.size() == 3 ? n[2] : 1;
  if (step == 0) throw TemplateError("range() step must not be zero");
  // The span is computed in 128 bits so that stop minus start cannot overflow long long. The
  // length is a ceiling division by |step|. range(0,10,3): span 10, length (10+2)/3 = 4, giving
  // 0,3,6,9. range(10,0,-3): span 10, length 4, giving 10,7,4,1. range(5,0): span -5, length 0.
  const __int128 span = step > 0 ? static_cast<__int128>(stop) - start : static_cast<__int128>(start) - stop;
  const __int128 length = span <= 0 ? 0 : (span + (step > 0 ? step : -step) - 1) / (step > 0 ? step : -step);
  // The same cap as Jinja's sandbox: a range may not exceed 100,000 items.
  if (length > 100000) throw TemplateError("range too big");
  // The whole length is charged before any element is built, so an over-budget range fails without
  // allocating.
  budget.charge_items(static_cast<std::size_t>(length));
  Json out = Json::array();
  // Each element is start + i*step, computed in 128 bits. Every produced value lies between start
  // and stop, so narrowing it to long long is exact.
  for (__int128 i = 0; i < length; ++i) out.push_back(static_cast<long long>(start + i * step));
  return Value::owned(std::move(out));
}

}  // namespace

// A positional argument at `index` takes precedence over a keyword with the same meaning. Keywords
// are searched linearly and the first match wins.
const Value* CallArgs::get(std::size_t index, const char* name) const {
  if (index < positional.size()) return &positional[index];
  for (const auto& [key, value] : named)
    if (key == name) return &value;
  return nullptr;
}

// Reading a member of an undefined value throws, so only the last link of a chain like `a.b.c` may
// be undefined. For data values a method of the type wins over a dict key of the same name.
Value get_attr(const Value& obj, const std::string& name) {
  if (obj.is_undefined()) undefined_error(obj);
  // A callable or other non-data value has no members, so lookup yields undefined rather than an
  // error.
  if (!obj.is_data()) return Value::undefined(name);
  if (has_method(obj, name)) return Value::callable(name, &obj);
  const Json& j = obj.json();
  if (j.is_object()) {
    const auto it = j.find(name);
    if (it != j.end()) return obj.child(*it);
  }
  return Value::undefined(name);
}

Value get_item(const Value& obj, const Value& key) {
  if (obj.is_undefined()) undefined_error(obj);
  if (!obj.is_data() || !key.is_data()) return Value::undefined();
  const Json& j = obj.json();
  const Json& k = key.json();
  // A dict takes only text keys, and an array or string takes signed integer keys. A key stored as
  // unsigned skips indexing and ends at the undefined result below.
  if (j.is_object() && k.is_string()) {
    const auto it = j.find(k.get<std::string>());
    if (it != j.end()) return obj.child(*it);
  } else if (j.is_array() && is_integer(k) && !k.is_number_unsigned()) {
    // When the value carries prebuilt item Values, the stored element is returned directly.
    // Otherwise a child view of the JSON element is made.
    if (auto i = sequence_index(as_integer(k), j.size())) return obj.items ? (*obj.items)[*i] : obj.child(j[*i]);
    return Value::undefined();
  } else if (j.is_string() && is_integer(k) && !k.is_number_unsigned()) {
    // String indexing counts characters, not bytes, and returns the single character as new owned
    // text.
    const auto chars = utf8_chars(j.get_ref<const std::string&>());
    if (auto i = sequence_index(as_integer(k), chars.size())) return Value::owned(Json(chars[*i]));
    return Value::undefined();
  }
  // Bracket access falls back to methods only after the member lookup, so `s["upper"]` is a
  // callable for a string but the stored value for a dict with that key.
  if (k.is_string() && has_method(obj, k.get<std::string>())) return Value::callable(k.get<std::string>(), &obj);
  return Value::undefined(k.is_string() ? k.get<std::string>() : std::string());
}

// `x in undefined` is false rather than an error, but `in` on a callable throws.
bool contains(const Value& container, const Value& item) {
  if (container.is_undefined()) return false;
  if (!container.is_data()) throw TemplateError("argument of type 'method' is not iterable");
  const Json& c = container.json();
  if (c.is_string()) {
    if (!item.is_data() || !item.json().is_string())
      throw TemplateError(std::string("'in <string>' requires string as left operand, not ") + type_name(item));
    // This is a substring test. An empty left operand is always found, because find("") returns 0.
    return c.get_ref<const std::string&>().find(item.json().get_ref<const std::string&>()) != std::string::npos;
  }
  if (c.is_array()) {
    for (const auto& element : c)
      if (py_equal(container.child(element), item)) return true;
    return false;
  }
  if (c.is_object()) {
    // Lists and dicts cannot be dict keys, as in Python, so they raise. Tuples and numbers are
    // allowed but can never match, because only string keys exist.
    if (item.is_data() && (item.json().is_array() || item.json().is_object()) && !item.tuple)
      throw TemplateError(std::string("unhashable type: '") + type_name(item) + "'");
    return item.is_data() && item.json().is_string() && c.contains(item.json().get<std::string>());
  }
  throw TemplateError(std::string("argument of type '") + type_name(container) + "' is not iterable");
}

bool is_global_function(const std::string& name) { return name == "range" || name == "dict"; }

// Global functions are callables with no `node`. Method callables carry the holder and node of
// their receiver, and that pair is rebuilt into a borrowed Value.
Value call(const Value& callable, const CallArgs& args, Budget& budget) {
  if (callable.is_undefined()) undefined_error(callable);
  if (callable.kind != Value::Kind::Callable) throw TemplateError(std::string("'") + type_name(callable) + "' object is not callable");
  if (!callable.node) {
    if (callable.name == "range") return call_range(args, budget);
    if (callable.name == "dict") {
      if (!args.positional.empty()) throw TemplateError("dict() takes keyword arguments only here");
      Json out = Json::object();
      // Non-data arguments such as undefined or a callable are stored as null. A repeated keyword
      // overwrites the earlier value.
      for (const auto& [key, value] : args.named) out[key] = value.is_data() ? value.json() : Json(nullptr);
      return Value::owned(std::move(out));
    }
    throw TemplateError("unknown function " + callable.name);
  }
  Value self = Value::borrowed(callable.holder, callable.node);
  // The tuple flag is restored so that list and tuple receivers get the right method set and
  // `copy` behaviour.
  self.tuple = callable.tuple;
  const Json& j = self.json();
  if (j.is_object()) return call_dict_method(self, callable.name, args, budget);
  if (j.is_string()) return call_str_method(self, callable.name, args, budget);
  if (j.is_array()) return call_list_method(self, callable.name, args, budget);
  throw TemplateError("not callable");
}

}  // namespace ombrix::jinja
