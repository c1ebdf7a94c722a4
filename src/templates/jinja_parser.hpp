#pragma once
// The syntax tree of a Jinja-syntax template and the parser that builds it.
#include "common/json.hpp"
#include "templates/jinja_lexer.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ombrix::jinja {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  enum class Kind {
    Literal,    // literal
    Name,       // name
    Attr,       // operands[0] . name
    Item,       // operands[0] [ operands[1] ]
    Slice,      // operands[0] [ operands[1] : operands[2] : operands[3] ] (null parts omitted)
    Call,       // operands[0] ( args, kwargs )
    Filter,     // operands[0] | name ( args, kwargs ); operands[0] null for a filter without input
    Test,       // operands[0] is [not] name ( args )
    Unary,      // name is "-", "+" or "not"
    Binary,     // operands[0] name operands[1]; name is an arithmetic operator or "~"
    And,
    Or,
    Compare,    // operands[0] then (compare_ops[i], operands[i + 1]) pairs, chained like Python
    Conditional,  // operands[1] if operands[0] else operands[2] (operands[2] may be null)
    List,
    Tuple,
    Dict,       // operands alternate key, value
  };
  Kind kind;
  std::string name;
  Json literal;
  bool negated = false;
  std::vector<ExprPtr> operands;
  std::vector<std::string> compare_ops;
  std::vector<ExprPtr> args;
  std::vector<std::pair<std::string, ExprPtr>> kwargs;
  std::size_t line = 0;
};

struct Stmt;
using Body = std::vector<Stmt>;

struct Stmt {
  enum class Kind { Text, Output, If, For, Set, SetBlock };
  Kind kind;
  std::string text;                 // Text
  ExprPtr expr;                     // Output value, For iterable, Set value
  std::vector<std::pair<ExprPtr, Body>> branches;  // If: condition and body, in order
  Body body;                        // For body, SetBlock body
  Body else_body;                   // If else, For else
  std::vector<std::string> targets; // For / Set names
  bool unpack = false;              // targets form a tuple (`k, v`)
  ExprPtr filter;                   // For `... if cond`
};

struct Template {
  Body body;
};

// Throws TemplateError on any syntax error, including tags this engine does not support.
Template parse_template(std::string_view source);

}  // namespace ombrix::jinja
