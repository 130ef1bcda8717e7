#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "nutrition/expr_value.hpp"
#include "nutrition/nur.hpp"

// The nutrient requirement of a cow group, from the formulas stored per cow class.
namespace nutrition {

// One row of tb_formula_d; a NULL column is absent.
struct FormulaRow {
    std::optional<std::string> nutrition;
    std::optional<int64_t> type;  // 0: a text row; otherwise a formula row
    std::optional<std::string> formula;
    std::optional<std::string> note;
};

// Nutrient key to a number (rounded to three decimals) or a text.
using RequirementValue = std::variant<double, std::string>;
using RequirementMap = std::map<std::string, RequirementValue, std::less<>>;

// The nutrient key that a row's nutrition name adds to, compared byte for byte.
std::optional<std::string_view> NutrientKeyOf(std::string_view nutrition);

// Steps 1 and 2 of an evaluation: every input name replaced by the group's
// value as a plain decimal, in a fixed order, then "Math.pow" and its kin
// renamed to the registered functions.
std::string SubstituteInputs(std::string formula, const Nur& group);

// Evaluates one stored formula for the group: its value (a number, a text or a
// truth value), or the number 0 and the failure's text. An empty formula is 0.
std::pair<ExprValue, std::optional<std::string>> PraseFormula(const std::string& formula, const Nur& group);

// The requirement map of a class's rows, in the order given. A failing formula
// is logged and counts 0; the map always holds the five derived keys and the
// empty cost keys.
RequirementMap CalNUR(const std::vector<FormulaRow>& rows, const Nur& group);

}  // namespace nutrition
