/*
 * Walks a parsed template tree and writes its output into one string, evaluating expressions
 * against a JSON context. Names bound by set statements and loop passes live on a stack of scopes.
 * A lookup searches those scopes innermost first, then the context's top-level members, then the
 * global functions. Context values are borrowed through a non-owning shared_ptr alias instead of
 * copied, so the context must outlive the render. Each output write, loop pass and built
 * collection is charged to one Budget per render, and every cap it breaks raises TemplateError.
 */
#include "templates/jinja_eval.hpp"

#include <unordered_map>

namespace ombrix::jinja {

namespace {

class Evaluator {
 public:
  // The aliasing constructor pairs an empty owner with &ctx: it neither owns nor counts the
  // context, but lets borrowed Values share one handle to it. The base scope is pushed here so
  // that scopes_.back() always exists for top-level assignments.
  Evaluator(const Json& ctx, Budget budget)
      : ctx_(ctx), ctx_holder_(std::shared_ptr<const Json>(), &ctx), budget_(budget) {
    scopes_.emplace_back();
  }

  // out_ is moved out, so each Evaluator renders exactly once, which is how render uses it.
  std::string run(const Template& tmpl) {
    exec(tmpl.body);
    return std::move(out_);
  }

 private:
  using Scope = std::unordered_map<std::string, Value>;

  // The cap is checked before appending, so out_ never exceeds max_output_bytes. With a cap of 10
  // and 8 bytes already written, a 3-byte text throws and leaves the 8 bytes as they were.
  void emit(const std::string& text) {
    if (out_.size() + text.size() > budget_.max_output_bytes) throw TemplateError("output too large");
    out_ += text;
  }

  void exec(const Body& body) {
    for (const Stmt& s : body) exec(s);
  }

  void exec(const Stmt& s) {
    switch (s.kind) {
      case Stmt::Kind::Text: emit(s.text); return;
      case Stmt::Kind::Output: emit(py_str(eval(*s.expr))); return;
      // Branches are tried in order and only the first truthy one runs. else_body runs only when
      // every condition is falsy.
      case Stmt::Kind::If:
        for (const auto& [cond, body] : s.branches) {
          if (truthy(eval(*cond))) {
            exec(body);
            return;
          }
        }
        exec(s.else_body);
        return;
      case Stmt::Kind::For: exec_for(s); return;
      case Stmt::Kind::Set: assign(s, eval(*s.expr)); return;
      // The current output is set aside so the body writes into an empty buffer. The captured text
      // then becomes a text variable in the innermost scope, and the earlier output is restored
      // unchanged.
      case Stmt::Kind::SetBlock: {
        std::string saved = std::move(out_);
        out_.clear();
        exec(s.body);
        std::string captured = std::move(out_);
        out_ = std::move(saved);
        scopes_.back()[s.targets[0]] = Value::owned(Json(std::move(captured)));
        return;
      }
    }
  }

  // Writes always go to the innermost scope. Inside a loop pass that is the per-pass scope, so the
  // value is dropped when the pass ends. When unpacking, the counts must match exactly: "set a, b
  // = [1, 2, 3]" throws "cannot unpack 3 values into 2".
  void assign(const Stmt& s, const Value& value) {
    Scope& scope = scopes_.back();
    if (!s.unpack) {
      scope[s.targets[0]] = value;
      return;
    }
    const auto items = iterate(value);
    if (items.size() != s.targets.size())
      throw TemplateError("cannot unpack " + std::to_string(items.size()) + " values into " +
                          std::to_string(s.targets.size()));
    for (std::size_t i = 0; i < items.size(); ++i) scope[s.targets[i]] = items[i];
  }

  // For index 0 of 3 this gives index 1, index0 0, revindex 3, revindex0 2, first true and last
  // false. It expects length > 0, which exec_for guarantees because it only calls this for a
  // non-empty item list.
  Value loop_object(std::size_t index, std::size_t length) {
    Json loop = Json::object();
    loop["index"] = index + 1;
    loop["index0"] = index;
    loop["revindex"] = length - index;
    loop["revindex0"] = length - index - 1;
    loop["first"] = index == 0;
    loop["last"] = index + 1 == length;
    loop["length"] = length;
    return Value::owned(std::move(loop));
  }

  // The iterable is evaluated once and fully materialised before any pass runs, so changes made
  // during a pass cannot alter the item list.
  void exec_for(const Stmt& s) {
    std::vector<Value> items = iterate(eval(*s.expr));
    if (s.filter) {
      // `for x in xs if cond`: the condition sees each item, and loop counts only the kept ones.
      std::vector<Value> kept;
      // Each filtered item is charged once here and again if it is kept and its pass runs. The
      // temporary scope drops the target bindings after the condition is checked.
      for (auto& item : items) {
        budget_.charge_iteration();
        scopes_.emplace_back();
        bind_target(s, item);
        const bool keep = truthy(eval(*s.filter));
        scopes_.pop_back();
        if (keep) kept.push_back(std::move(item));
      }
      items = std::move(kept);
    }
    // else_body runs both when the iterable was empty and when the filter kept nothing.
    if (items.empty()) {
      exec(s.else_body);
      return;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      budget_.charge_iteration();
      // Each pass starts from the enclosing scope: assignments inside the loop
      // neither leak out nor carry over to the next pass.
      scopes_.emplace_back();
      // loop is bound before the targets, so a loop target named loop hides the loop object.
      scopes_.back()["loop"] = loop_object(i, items.size());
      bind_target(s, items[i]);
      exec(s.body);
      scopes_.pop_back();
    }
  }

  void bind_target(const Stmt& s, const Value& item) {
    if (!s.unpack) {
      scopes_.back()[s.targets[0]] = item;
      return;
    }
    const auto parts = iterate(item);
    if (parts.size() != s.targets.size())
      throw TemplateError("cannot unpack " + std::to_string(parts.size()) + " values into " +
                          std::to_string(s.targets.size()));
    for (std::size_t i = 0; i < parts.size(); ++i) scopes_.back()[s.targets[i]] = parts[i];
  }

  // The innermost binding wins, so a set variable hides a context member of the same name. A
  // context member is returned as a borrowed pointer into ctx_, not a copy. An unknown name
  // becomes an undefined value that keeps the name, so a later error can report it.
  Value lookup(const std::string& name) {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      const auto found = it->find(name);
      if (found != it->end()) return found->second;
    }
    if (ctx_.is_object()) {
      const auto it = ctx_.find(name);
      if (it != ctx_.end()) return Value::borrowed(ctx_holder_, &*it);
    }
    if (is_global_function(name)) return Value::callable(name, nullptr);
    return Value::undefined(name);
  }

  CallArgs eval_args(const Expr& e) {
    CallArgs args;
    for (const auto& a : e.args) args.positional.push_back(eval(*a));
    for (const auto& [key, a] : e.kwargs) args.named.emplace_back(key, eval(*a));
    return args;
  }

  // Undefined values and callables cannot live in JSON, so they are stored as null when placed in
  // a dict.
  static Json stored(const Value& v) { return v.is_data() ? v.json() : Json(nullptr); }

  Value eval(const Expr& e) {
    switch (e.kind) {
      case Expr::Kind::Literal: return Value::owned(e.literal);
      case Expr::Kind::Name: return lookup(e.name);
      case Expr::Kind::Attr: return get_attr(eval(*e.operands[0]), e.name);
      case Expr::Kind::Item: {
        // The container is evaluated before the key, which keeps left-to-right evaluation order.
        Value obj = eval(*e.operands[0]);
        return get_item(obj, eval(*e.operands[1]));
      }
      case Expr::Kind::Slice: return eval_slice(e);
      case Expr::Kind::Call: {
        Value callee = eval(*e.operands[0]);
        return call(callee, eval_args(e), budget_);
      }
      case Expr::Kind::Filter: return apply_filter(e.name, eval(*e.operands[0]), eval_args(e), budget_);
      case Expr::Kind::Test: {
        const bool result = apply_test(e.name, eval(*e.operands[0]), eval_args(e));
        return Value::owned(Json(e.negated ? !result : result));
      }
      case Expr::Kind::Unary: {
        Value v = eval(*e.operands[0]);
        if (e.name == "not") return Value::owned(Json(!truthy(v)));
        if (v.is_undefined()) throw TemplateError("'" + v.name + "' is undefined");
        if (!v.is_data() || !is_number(v.json())) throw TemplateError("bad operand type for unary " + e.name);
        // Unary plus turns a boolean into an integer, so +true is 1; any other number is returned
        // unchanged.
        if (e.name == "+") return v.json().is_boolean() ? Value::owned(Json(as_integer(v.json()))) : v;
        if (v.json().is_number_float()) return Value::owned(Json(-v.json().get<double>()));
        // Integers are negated as 0 - v so that binary_op's integer rules apply, while floats
        // above are negated directly.
        return binary_op("-", Value::owned(Json(0)), v, budget_);
      }
      case Expr::Kind::Binary: {
        Value a = eval(*e.operands[0]);
        return binary_op(e.name, a, eval(*e.operands[1]), budget_);
      }
      // And and Or short-circuit and return one of their operands, not a boolean: 0 or "x" gives
      // "x", and 0 and f() never evaluates f().
      case Expr::Kind::And: {
        Value a = eval(*e.operands[0]);
        return truthy(a) ? eval(*e.operands[1]) : a;
      }
      case Expr::Kind::Or: {
        Value a = eval(*e.operands[0]);
        return truthy(a) ? a : eval(*e.operands[1]);
      }
      case Expr::Kind::Compare: return eval_compare(e);
      case Expr::Kind::Conditional:
        if (truthy(eval(*e.operands[0]))) return eval(*e.operands[1]);
        // Without an else part, a false condition yields an undefined value instead of an error.
        return e.operands[2] ? eval(*e.operands[2]) : Value::undefined();
      case Expr::Kind::List:
      case Expr::Kind::Tuple: {
        std::vector<Value> items;
        items.reserve(e.operands.size());
        for (const auto& item : e.operands) items.push_back(eval(*item));
        budget_.charge_items(items.size());
        return make_list(std::move(items), e.kind == Expr::Kind::Tuple);
      }
      case Expr::Kind::Dict: {
        Json out = Json::object();
        // Operands alternate between key and value, and a key without a value is ignored. A
        // repeated key overwrites the earlier value, so the charge below counts distinct keys.
        for (std::size_t i = 0; i + 1 < e.operands.size(); i += 2) {
          Value key = eval(*e.operands[i]);
          if (!key.is_data() || !key.json().is_string()) throw TemplateError("dictionary keys must be texts");
          out[key.json().get<std::string>()] = stored(eval(*e.operands[i + 1]));
        }
        budget_.charge_items(out.size());
        return Value::owned(std::move(out));
      }
    }
    throw TemplateError("unknown expression");
  }

  // Chained comparisons evaluate each middle operand once and stop at the first false link. For 1
  // < 3 < 2: 1 < 3 holds, left becomes 3, 3 < 2 fails, and the result is false. The orderings are
  // all derived from py_less, for example a <= b is !(b < a).
  Value eval_compare(const Expr& e) {
    Value left = eval(*e.operands[0]);
    for (std::size_t i = 0; i < e.compare_ops.size(); ++i) {
      Value right = eval(*e.operands[i + 1]);
      const std::string& op = e.compare_ops[i];
      bool result = false;
      if (op == "==") result = py_equal(left, right);
      else if (op == "!=") result = !py_equal(left, right);
      else if (op == "in") result = contains(right, left);
      else if (op == "not in") result = !contains(right, left);
      else {
        for (const Value* v : {&left, &right}) {
          if (v->is_undefined()) throw TemplateError("'" + v->name + "' is undefined");
          if (!v->is_data()) throw TemplateError("cannot order methods");
        }
        const Json& a = left.json();
        const Json& b = right.json();
        if (op == "<") result = py_less(a, b);
        else if (op == ">") result = py_less(b, a);
        else if (op == "<=") result = !py_less(b, a);
        else result = !py_less(a, b);
      }
      if (!result) return Value::owned(Json(false));
      left = std::move(right);
    }
    return Value::owned(Json(true));
  }

  // A missing or null bound counts as absent, but any other non-integer bound throws even when the
  // object cannot be sliced. A value that is neither a list nor a text yields undefined.
  Value eval_slice(const Expr& e) {
    Value obj = eval(*e.operands[0]);
    if (obj.is_undefined()) throw TemplateError("'" + obj.name + "' is undefined");
    std::optional<long long> parts[3];
    for (int i = 0; i < 3; ++i) {
      if (!e.operands[i + 1]) continue;
      Value v = eval(*e.operands[i + 1]);
      if (v.is_data() && v.json().is_null()) continue;
      if (!v.is_data() || !is_integer(v.json())) throw TemplateError("slice indices must be integers");
      parts[i] = as_integer(v.json());
    }
    if (!obj.is_data() || !(obj.json().is_array() || obj.json().is_string())) return Value::undefined();
    const long long step = parts[2].value_or(1);
    if (step == 0) throw TemplateError("slice step cannot be zero");
    const bool is_text = obj.json().is_string();
    // Texts are sliced by UTF-8 character, not by byte, so n is the character count.
    const std::vector<std::string> chars = is_text ? utf8_chars(obj.json().get<std::string>()) : std::vector<std::string>{};
    const long long n = static_cast<long long>(is_text ? chars.size() : obj.json().size());
    // Python's slice.indices().
    const auto clamp = [&](std::optional<long long> v, long long fallback) {
      if (!v) return fallback;
      long long x = *v;
      if (x < 0) x += n;
      if (x < 0) return step < 0 ? -1LL : 0LL;
      if (x >= n) return step < 0 ? n - 1 : n;
      return x;
    };
    const long long start = clamp(parts[0], step < 0 ? n - 1 : 0);
    const long long stop = clamp(parts[1], step < 0 ? -1 : n);
    std::string text;
    Json list = Json::array();
    for (long long i = start; step > 0 ? i < stop : i > stop; i += step) {
      if (is_text) text += chars[static_cast<std::size_t>(i)];
      else list.push_back(obj.json()[static_cast<std::size_t>(i)]);
    }
    // The charge is the full source length n, whatever the size of the slice.
    budget_.charge_items(static_cast<std::size_t>(n));
    if (is_text) return Value::owned(Json(std::move(text)));
    // The tuple flag is kept, so slicing a tuple yields a tuple.
    return Value::owned(std::move(list), obj.tuple);
  }

  const Json& ctx_;
  std::shared_ptr<const Json> ctx_holder_;
  Budget budget_;
  std::vector<Scope> scopes_;
  std::string out_;
};

}  // namespace

// Each call gets a fresh Evaluator, so no scope, output or spent budget carries over between
// renders.
std::string render(const Template& tmpl, const Json& ctx, Budget budget) { return Evaluator(ctx, budget).run(tmpl); }

}  // namespace ombrix::jinja
