#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "nutrition/expr_tree.hpp"
#include "nutrition/expr_value.hpp"

// Evaluation of a parsed formula.
namespace nutrition {

// A function of the language: its argument values in, a number out; throws
// ExprError when the arguments do not fit.
using ExprFunction = std::function<double(const std::vector<ExprValue>& args)>;
using ExprFunctions = std::map<std::string, ExprFunction, std::less<>>;

// The names of a function table, as the parser takes them.
std::set<std::string, std::less<>> FunctionNames(const ExprFunctions& functions);

// The value of the tree, without parameters: every name fails. No tree, no
// value. Numbers follow IEEE arithmetic (a division by zero is infinite).
// Throws ExprError.
std::optional<ExprValue> Evaluate(const ExprNode* tree, const ExprFunctions& functions);

// Tokenizes, parses and evaluates one formula text.
std::optional<ExprValue> EvaluateText(std::string_view formula, const ExprFunctions& functions);

}  // namespace nutrition
