/*
 * A recursive-descent parser turns the token list from tokenize into a Template of statement
 * bodies and expression trees. Statements are read by parse_body, which stops at a caller-named
 * end keyword without consuming it. The caller then consumes the keyword and the closing delimiter
 * itself. Expressions descend by precedence: conditional, or, and, not, comparison, + and -, `~`,
 * multiplicative, `**`, and then unary, postfix and filters around a primary. A DepthGuard counts
 * nesting across body and expression recursion and aborts past kMaxDepth.
 */
#include "templates/jinja_parser.hpp"

#include "templates/jinja_value.hpp"

#include <initializer_list>

namespace ombrix::jinja {

namespace {

// Deeper nesting than this is rejected rather than risking the stack.
constexpr int kMaxDepth = 200;

// Both the lowercase and the capitalised spellings are recognised. `value` is written only when
// the name matches.
bool is_constant_name(const std::string& name, Json& value) {
  if (name == "true" || name == "True") value = true;
  else if (name == "false" || name == "False") value = false;
  else if (name == "none" || name == "None") value = nullptr;
  else return false;
  return true;
}

// pos_ never moves past the last token, so at the end, peek and next keep returning the final End
// token instead of running off the vector.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  // With no end tags, parse_body returns only at End. A stray `endif` or similar is reported as an
  // unknown tag.
  Template run() {
    Template t;
    t.body = parse_body({});
    if (peek().type != TokenType::End) fail("unexpected tag");
    return t;
  }

 private:
  // ---- token helpers ----
  const Token& peek(std::size_t ahead = 0) const {
    // Lookahead past the end clamps to the last token, so at_op and at_name beyond the input
    // simply fail to match.
    const std::size_t i = std::min(pos_ + ahead, tokens_.size() - 1);
    return tokens_[i];
  }
  const Token& next() {
    const Token& t = tokens_[pos_];
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }
  bool at_op(const char* op, std::size_t ahead = 0) const {
    return peek(ahead).type == TokenType::Operator && peek(ahead).value == op;
  }
  bool at_name(const char* name, std::size_t ahead = 0) const {
    return peek(ahead).type == TokenType::Name && peek(ahead).value == name;
  }
  bool accept_op(const char* op) {
    if (!at_op(op)) return false;
    next();
    return true;
  }
  bool accept_name(const char* name) {
    if (!at_name(name)) return false;
    next();
    return true;
  }
  void expect_op(const char* op) {
    if (!accept_op(op)) fail(std::string("expected '") + op + "'");
  }
  void expect_name(const char* name) {
    if (!accept_name(name)) fail(std::string("expected '") + name + "'");
  }
  std::string expect_identifier() {
    if (peek().type != TokenType::Name) fail("expected a name");
    return next().value;
  }
  void expect_block_end() {
    if (peek().type != TokenType::BlockEnd) fail("expected end of statement block");
    next();
  }
  // The error reports the line of the token at the current position, not the line where the
  // construct began.
  [[noreturn]] void fail(const std::string& message) const {
    throw TemplateError("line " + std::to_string(peek().line) + ": " + message);
  }

  // Increments depth on entry and decrements on scope exit, also when parsing throws further down.
  struct DepthGuard {
    explicit DepthGuard(Parser& p) : parser(p) {
      if (++parser.depth_ > kMaxDepth) parser.fail("template nested too deeply");
    }
    ~DepthGuard() { --parser.depth_; }
    Parser& parser;
  };

  // The node takes the line of the token at the current position when it is created.
  ExprPtr make(Expr::Kind kind) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = peek().line;
    return e;
  }

  // ---- statements ----

  // Parses until a block tag whose keyword is in `end_tags` (left unconsumed,
  // positioned at the keyword) or the end of the template.
  Body parse_body(std::initializer_list<const char*> end_tags) {
    // Literal text becomes a Text statement and `{{ ... }}` becomes an Output statement. For `{%
    // ... %}` the keyword is checked against `end_tags` before it is consumed, so the caller can
    // read which end tag stopped the body.
    DepthGuard guard(*this);
    Body body;
    while (true) {
      const Token& t = peek();
      if (t.type == TokenType::End) {
        // An unclosed block names only its first expected end tag, for example 'elif' for an
        // unfinished if.
        if (end_tags.size() != 0) fail("unexpected end of template, expected '" + std::string(*end_tags.begin()) + "'");
        return body;
      }
      if (t.type == TokenType::Text) {
        Stmt s{Stmt::Kind::Text};
        s.text = next().value;
        body.push_back(std::move(s));
        continue;
      }
      if (t.type == TokenType::VarBegin) {
        next();
        Stmt s{Stmt::Kind::Output};
        s.expr = parse_tuple(true);
        if (peek().type != TokenType::VarEnd) fail("expected end of print statement");
        next();
        body.push_back(std::move(s));
        continue;
      }
      if (t.type != TokenType::BlockBegin) fail("unexpected token");
      next();
      if (peek().type != TokenType::Name) fail("tag name expected");
      const std::string& keyword = peek().value;
      for (const char* end : end_tags)
        if (keyword == end) return body;
      next();
      // Only if, for and set are recognised; any other tag, including a misplaced end tag, fails
      // here.
      if (keyword == "if") body.push_back(parse_if());
      else if (keyword == "for") body.push_back(parse_for());
      else if (keyword == "set") body.push_back(parse_set());
      else fail("unknown or unsupported tag '" + keyword + "'");
    }
  }

  // Each branch pairs a condition with a body. The keyword that stopped the body is consumed to
  // decide what follows. The else body stops only at endif, so an elif after else fails as an
  // unknown tag.
  Stmt parse_if() {
    Stmt s{Stmt::Kind::If};
    // The condition allows a bare tuple but not an inline `x if y` conditional.
    ExprPtr cond = parse_tuple(false);
    expect_block_end();
    while (true) {
      Body body = parse_body({"elif", "else", "endif"});
      s.branches.emplace_back(std::move(cond), std::move(body));
      const std::string keyword = next().value;
      if (keyword == "elif") {
        cond = parse_tuple(false);
        expect_block_end();
        continue;
      }
      expect_block_end();
      if (keyword == "else") {
        s.else_body = parse_body({"endif"});
        next();
        expect_block_end();
      }
      return s;
    }
  }

  // A trailing comma marks unpacking even with one name, so `for a, in x` unpacks one element.
  // Parsing stops at `in` after a comma. Constant names like none cannot be assigned.
  void parse_targets(Stmt& s) {
    s.targets.push_back(expect_identifier());
    while (accept_op(",")) {
      s.unpack = true;
      if (peek().type != TokenType::Name || at_name("in")) break;
      s.targets.push_back(expect_identifier());
    }
    for (const auto& t : s.targets) {
      Json ignored;
      if (is_constant_name(t, ignored)) fail("cannot assign to '" + t + "'");
    }
  }

  Stmt parse_for() {
    Stmt s{Stmt::Kind::For};
    parse_targets(s);
    expect_name("in");
    // stop_at_if lets `for x in a, b if c` end the tuple before the loop filter.
    s.expr = parse_tuple(false, /*stop_at_if=*/true);
    if (accept_name("if")) s.filter = parse_expression(true);
    if (at_name("recursive")) fail("recursive loops are not supported");
    expect_block_end();
    s.body = parse_body({"endfor", "else"});
    // next() consumes either endfor or else. After an else body, the endfor keyword is consumed as
    // well.
    if (next().value == "else") {
      expect_block_end();
      s.else_body = parse_body({"endfor"});
      next();
    }
    expect_block_end();
    return s;
  }

  Stmt parse_set() {
    Stmt s{Stmt::Kind::Set};
    parse_targets(s);
    if (at_op(".")) fail("attribute assignment is not supported");
    // `{% set x %}...{% endset %}` captures rendered content; the block form is chosen only for a
    // single target followed directly by the closing delimiter.
    if (!s.unpack && peek().type == TokenType::BlockEnd) {
      next();
      s.kind = Stmt::Kind::SetBlock;
      s.body = parse_body({"endset"});
      next();
      expect_block_end();
      return s;
    }
    expect_op("=");
    s.expr = parse_tuple(true);
    expect_block_end();
    return s;
  }

  // ---- expressions ----

  // A comma-separated list becomes a tuple; a single expression stays itself.
  ExprPtr parse_tuple(bool with_conditional, bool stop_at_if = false) {
    auto first = with_conditional ? parse_expression(true) : parse_or();
    if (!at_op(",")) return first;
    auto tuple = make(Expr::Kind::Tuple);
    tuple->operands.push_back(std::move(first));
    while (accept_op(",")) {
      if (tuple_ends(stop_at_if)) break;
      tuple->operands.push_back(with_conditional ? parse_expression(true) : parse_or());
    }
    return tuple;
  }

  bool tuple_ends(bool stop_at_if) const {
    const auto type = peek().type;
    if (type == TokenType::VarEnd || type == TokenType::BlockEnd || type == TokenType::End) return true;
    if (at_op(")") || at_op("]") || at_op("}") || at_op("=")) return true;
    return stop_at_if && at_name("if");
  }

  // `a if b else c` becomes a Conditional with operands [condition, value, else]; the else slot is
  // null when omitted. The else part recurses, so `a if b else c if d else e` nests to the right.
  ExprPtr parse_expression(bool with_conditional) {
    DepthGuard guard(*this);
    auto expr = parse_or();
    if (!with_conditional) return expr;
    while (at_name("if")) {
      next();
      auto cond = make(Expr::Kind::Conditional);
      cond->operands.push_back(parse_or());
      cond->operands.push_back(std::move(expr));
      cond->operands.push_back(accept_name("else") ? parse_expression(true) : nullptr);
      expr = std::move(cond);
    }
    return expr;
  }

  ExprPtr parse_or() {
    auto left = parse_and();
    while (accept_name("or")) {
      auto node = make(Expr::Kind::Or);
      node->operands.push_back(std::move(left));
      node->operands.push_back(parse_and());
      left = std::move(node);
    }
    return left;
  }

  ExprPtr parse_and() {
    auto left = parse_not();
    while (accept_name("and")) {
      auto node = make(Expr::Kind::And);
      node->operands.push_back(std::move(left));
      node->operands.push_back(parse_not());
      left = std::move(node);
    }
    return left;
  }

  // Each `not` recurses under its own DepthGuard, so long `not not ...` chains count toward the
  // nesting limit.
  ExprPtr parse_not() {
    if (at_name("not")) {
      DepthGuard guard(*this);
      next();
      auto node = make(Expr::Kind::Unary);
      node->name = "not";
      node->operands.push_back(parse_not());
      return node;
    }
    return parse_compare();
  }

  // Chains collect into one node: `a < b <= c` gives operands [a, b, c] with ops ["<", "<="].
  // `not` is taken as an operator only when `in` follows; otherwise it is left alone.
  ExprPtr parse_compare() {
    auto first = parse_math1();
    ExprPtr node;
    while (true) {
      std::string op;
      if (peek().type == TokenType::Operator &&
          (peek().value == "==" || peek().value == "!=" || peek().value == "<" || peek().value == "<=" ||
           peek().value == ">" || peek().value == ">=")) {
        op = next().value;
      } else if (at_name("in")) {
        next();
        op = "in";
      } else if (at_name("not") && at_name("in", 1)) {
        next();
        next();
        op = "not in";
      } else {
        break;
      }
      if (!node) {
        node = make(Expr::Kind::Compare);
        node->operands.push_back(std::move(first));
      }
      node->compare_ops.push_back(op);
      node->operands.push_back(parse_math1());
    }
    return node ? std::move(node) : std::move(first);
  }

  ExprPtr binary(const std::string& op, ExprPtr left, ExprPtr right) {
    auto node = make(Expr::Kind::Binary);
    node->name = op;
    node->operands.push_back(std::move(left));
    node->operands.push_back(std::move(right));
    return node;
  }

  // `+` and `-` bind looser than `~`, so `1 + 2 ~ 3` parses as 1 + (2 ~ 3).
  ExprPtr parse_math1() {
    auto left = parse_concat();
    while (at_op("+") || at_op("-")) {
      const std::string op = next().value;
      left = binary(op, std::move(left), parse_concat());
    }
    return left;
  }

  ExprPtr parse_concat() {
    auto left = parse_math2();
    while (accept_op("~")) left = binary("~", std::move(left), parse_math2());
    return left;
  }

  // The multiplicative operators bind tighter than `~` and looser than `**`.
  ExprPtr parse_math2() {
    auto left = parse_pow();
    while (at_op("*") || at_op("/") || at_op("//") || at_op("%")) {
      const std::string op = next().value;
      left = binary(op, std::move(left), parse_pow());
    }
    return left;
  }

  // Left-associative, as in Jinja: 2 ** 3 ** 2 is 64.
  ExprPtr parse_pow() {
    // Operands are full unary terms with filters, so in `2 ** x|int` the filter applies to x
    // alone.
    auto left = parse_unary(true);
    while (accept_op("**")) left = binary("**", std::move(left), parse_unary(true));
    return left;
  }

  // A sign's operand is parsed without filters. Postfix operations and filters are then applied to
  // the signed node, so `-x|abs` filters (-x).
  ExprPtr parse_unary(bool with_filter) {
    DepthGuard guard(*this);
    ExprPtr node;
    if (at_op("-") || at_op("+")) {
      node = make(Expr::Kind::Unary);
      node->name = next().value;
      node->operands.push_back(parse_unary(false));
    } else {
      node = parse_primary();
    }
    node = parse_postfix(std::move(node));
    if (with_filter) node = parse_filters(std::move(node));
    return node;
  }

  // A name is first tried as a constant. A node built as a Literal is turned into a Name when it
  // is not a constant.
  ExprPtr parse_primary() {
    const Token& t = peek();
    if (t.type == TokenType::Name) {
      next();
      auto node = make(Expr::Kind::Literal);
      if (is_constant_name(t.value, node->literal)) return node;
      node->kind = Expr::Kind::Name;
      node->name = t.value;
      return node;
    }
    if (t.type == TokenType::String) {
      auto node = make(Expr::Kind::Literal);
      std::string text;
      while (peek().type == TokenType::String) text += next().value;  // adjacent literals join
      node->literal = std::move(text);
      return node;
    }
    if (t.type == TokenType::Integer || t.type == TokenType::Float) {
      auto node = make(Expr::Kind::Literal);
      const std::string value = next().value;
      if (t.type == TokenType::Float) {
        node->literal = std::stod(value);
      } else {
        // An integer literal too large for long long is stored as unsigned.
        try {
          node->literal = std::stoll(value);
        } catch (const std::out_of_range&) {
          node->literal = std::stoull(value);
        }
      }
      return node;
    }
    if (accept_op("(")) {
      // `()` is an empty tuple and `(x,)` is a one-element tuple, while `(x)` is just x.
      if (accept_op(")")) return make(Expr::Kind::Tuple);
      auto inner = parse_expression(true);
      if (at_op(",")) {
        auto tuple = make(Expr::Kind::Tuple);
        tuple->operands.push_back(std::move(inner));
        while (accept_op(",")) {
          if (at_op(")")) break;
          tuple->operands.push_back(parse_expression(true));
        }
        inner = std::move(tuple);
      }
      expect_op(")");
      return inner;
    }
    // A trailing comma before `]` is allowed; the final next() consumes the bracket.
    if (accept_op("[")) {
      auto list = make(Expr::Kind::List);
      while (!at_op("]")) {
        if (!list->operands.empty()) expect_op(",");
        if (at_op("]")) break;
        list->operands.push_back(parse_expression(true));
      }
      next();
      return list;
    }
    // Operands alternate key, value, so a dict node always holds an even number of them.
    if (accept_op("{")) {
      auto dict = make(Expr::Kind::Dict);
      while (!at_op("}")) {
        if (!dict->operands.empty()) expect_op(",");
        if (at_op("}")) break;
        dict->operands.push_back(parse_expression(true));
        expect_op(":");
        dict->operands.push_back(parse_expression(true));
      }
      next();
      return dict;
    }
    fail("unexpected '" + t.value + "'");
  }

  // `.0` after a value becomes an Item lookup with an integer literal, so `items.0` means
  // `items[0]`.
  ExprPtr parse_postfix(ExprPtr node) {
    while (true) {
      if (accept_op(".")) {
        if (peek().type == TokenType::Name) {
          auto attr = make(Expr::Kind::Attr);
          attr->name = next().value;
          attr->operands.push_back(std::move(node));
          node = std::move(attr);
        } else if (peek().type == TokenType::Integer) {
          auto item = make(Expr::Kind::Item);
          auto index = make(Expr::Kind::Literal);
          index->literal = std::stoll(next().value);
          item->operands.push_back(std::move(node));
          item->operands.push_back(std::move(index));
          node = std::move(item);
        } else {
          fail("expected a name after '.'");
        }
      } else if (accept_op("[")) {
        node = parse_subscript(std::move(node));
      } else if (at_op("(")) {
        node = parse_call(std::move(node));
      } else {
        return node;
      }
    }
  }

  // A slice always stores three operands after the object, with absent parts left null: `a[::2]`
  // gives [a, null, null, 2].
  ExprPtr parse_subscript(ExprPtr node) {
    ExprPtr parts[3];
    bool slice = false;
    if (!at_op(":")) parts[0] = parse_expression(true);
    if (accept_op(":")) {
      slice = true;
      if (!at_op("]") && !at_op(":")) parts[1] = parse_expression(true);
      if (accept_op(":") && !at_op("]")) parts[2] = parse_expression(true);
    }
    expect_op("]");
    auto out = make(slice ? Expr::Kind::Slice : Expr::Kind::Item);
    out->operands.push_back(std::move(node));
    if (!slice) {
      out->operands.push_back(std::move(parts[0]));
    } else {
      for (auto& p : parts) out->operands.push_back(std::move(p));
    }
    return out;
  }

  // A Name followed by `=` starts a keyword argument, detected with one token of lookahead. A
  // positional argument after a keyword fails, and a trailing comma is allowed.
  void parse_call_args(Expr& target) {
    expect_op("(");
    while (!at_op(")")) {
      if (!target.args.empty() || !target.kwargs.empty()) expect_op(",");
      if (at_op(")")) break;
      if (peek().type == TokenType::Name && at_op("=", 1)) {
        std::string key = next().value;
        next();
        target.kwargs.emplace_back(std::move(key), parse_expression(true));
      } else {
        if (!target.kwargs.empty()) fail("positional argument after keyword argument");
        target.args.push_back(parse_expression(true));
      }
    }
    next();
  }

  ExprPtr parse_call(ExprPtr callee) {
    auto call = make(Expr::Kind::Call);
    call->operands.push_back(std::move(callee));
    parse_call_args(*call);
    return call;
  }

  // Filters and tests chain left to right: `x|f(1) is not defined` is a test applied to the
  // filtered value. A trailing `(` calls the result so far.
  ExprPtr parse_filters(ExprPtr node) {
    while (true) {
      if (accept_op("|")) {
        auto filter = make(Expr::Kind::Filter);
        filter->name = expect_identifier();
        filter->operands.push_back(std::move(node));
        if (at_op("(")) parse_call_args(*filter);
        node = std::move(filter);
      } else if (accept_name("is")) {
        auto test = make(Expr::Kind::Test);
        test->negated = accept_name("not");
        test->name = expect_identifier();
        test->operands.push_back(std::move(node));
        if (at_op("(")) {
          parse_call_args(*test);
        } else if (takes_bare_argument()) {
          // A bare test argument is only a primary with its postfix operations, so `x is
          // divisibleby 3 + 1` does not take the sum.
          test->args.push_back(parse_postfix(parse_primary()));
        }
        node = std::move(test);
      } else if (at_op("(")) {
        node = parse_call(std::move(node));
      } else {
        return node;
      }
    }
  }

  // `x is divisibleby 3`: a test may take one argument without parentheses.
  bool takes_bare_argument() const {
    const Token& t = peek();
    if (t.type == TokenType::Name) {
      if (t.value == "else" || t.value == "or" || t.value == "and") return false;
      if (t.value == "is") fail("cannot chain tests with 'is'");
      return true;
    }
    return t.type == TokenType::String || t.type == TokenType::Integer || t.type == TokenType::Float ||
           at_op("(") || at_op("[") || at_op("{");
  }

  // The parser owns its token list. pos_ indexes the current token and depth_ is maintained by
  // DepthGuard.
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

// Tokenizing happens before parsing, so lexer errors surface before any syntax error.
Template parse_template(std::string_view source) { return Parser(tokenize(source)).run(); }

}  // namespace ombrix::jinja
