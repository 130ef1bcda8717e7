#pragma once

#include "nutrition/expr_eval.hpp"

namespace nutrition {

// The five functions the stored formulas may call: strlen (bytes of a text),
// Mathpow, Mathround (halves away from zero), Mathlog, Mathexp. Arguments
// beyond those needed are ignored; a missing one, or one of another kind, fails.
// A new table per call: nothing is shared between evaluations.
ExprFunctions FormulaFunctions();

}  // namespace nutrition
