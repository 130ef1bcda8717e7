#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "nutrition/expr_tokens.hpp"
#include "nutrition/expr_value.hpp"

// The parsed form of a formula.
namespace nutrition {

// Nesting beyond this many levels is refused: the evaluator recurses once per level.
inline constexpr int kMaxExprDepth = 200;

struct ExprNode {
    enum class Kind {
        Literal,   // value
        Name,      // text: a name, which no evaluation defines
        Call,      // text: the function; children: the arguments
        List,      // children: "(a, b, ...)", the right side of "in"
        Prefix,    // text: "-", "!" or "~"; children: the operand
        Binary,    // text: the operator; children: left, right
        Condition, // children: condition, then, else
    };
    Kind kind = Kind::Literal;
    std::string text;
    ExprValue value = 0.0;
    std::vector<std::unique_ptr<ExprNode>> children;
    int depth = 1;  // levels of the tree below and including this node
};
using ExprTree = std::unique_ptr<ExprNode>;

// Parses the tokens; `functions` are the names that may be called. Operators,
// tightest first: prefix "-", "!", "~"; "**" (right to left); "*", "/", "%";
// "+", "-"; "<<", ">>"; "&", "|", "^"; "==", "!=", ">", ">=", "<", "<=", "=~",
// "!~", "in"; "&&"; "||"; "?" with ":" (right to left) and "??". The other
// levels group from left to right. No tokens give no tree. Throws ExprError.
ExprTree ParseExpr(const std::vector<Token>& tokens, const std::set<std::string, std::less<>>& functions);

}  // namespace nutrition
