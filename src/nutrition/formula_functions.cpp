/*
 * Builds the table of functions that formulas can call, each entry checking its own arguments
 * through two helpers that throw ExprError. The keys have no dot because SubstituteInputs rewrites
 * "Math.pow" and its kin to these spellings before evaluation.
 */
#include "nutrition/formula_functions.hpp"

#include <cmath>

namespace nutrition {

namespace {

// The index counts from 0 but the message from 1: Mathpow called with one number fails with
// "Mathpow: missing argument 2".
const ExprValue& Arg(const std::vector<ExprValue>& args, size_t i, std::string_view fn) {
    if (i >= args.size()) throw ExprError(std::string(fn) + ": missing argument " + std::to_string(i + 1));
    return args[i];
}

double Number(const std::vector<ExprValue>& args, size_t i, std::string_view fn) {
    const ExprValue& v = Arg(args, i, fn);
    if (const double* d = std::get_if<double>(&v)) return *d;
    throw ExprError(std::string(fn) + ": argument " + std::to_string(i + 1) + " is not a number");
}

}  // namespace

ExprFunctions FormulaFunctions() {
    ExprFunctions f;
    f["strlen"] = [](const std::vector<ExprValue>& args) {
        const ExprValue& v = Arg(args, 0, "strlen");
        const std::string* s = std::get_if<std::string>(&v);
        if (!s) throw ExprError("strlen: argument 1 is not a text");
        return static_cast<double>(s->size());
    };
    f["Mathpow"] = [](const std::vector<ExprValue>& args) {
        return std::pow(Number(args, 0, "Mathpow"), Number(args, 1, "Mathpow"));
    };
    f["Mathround"] = [](const std::vector<ExprValue>& args) { return std::round(Number(args, 0, "Mathround")); };
    // Zero gives minus infinity and a negative number NaN; neither throws ExprError.
    f["Mathlog"] = [](const std::vector<ExprValue>& args) { return std::log(Number(args, 0, "Mathlog")); };
    f["Mathexp"] = [](const std::vector<ExprValue>& args) { return std::exp(Number(args, 0, "Mathexp")); };
    return f;
}

}  // namespace nutrition
