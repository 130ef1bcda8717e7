#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "nutrition/requirement.hpp"
#include "nutrition/supply_means.hpp"

// The replies of the judgement: requirement against supply per nutrient key.
namespace nutrition {

// The rows of the judgement.
inline constexpr int kJudgementRows = 21;

// A key's display label and row number; a key of no row: its own text and 21.
std::pair<std::string, int> switchname(std::string_view key);

// The requirement's value as JSON: a number, a text, or null when absent (or
// not finite).
nlohmann::ordered_json NeedOf(const RequirementMap& need, std::string_view key);

// 21 slots, each null or the judgement row of its key.
nlohmann::ordered_json JudgementList(const RequirementMap& need, const Supply& supply);

// The pen's columns of the per-pen report.
struct PenRow {
    std::string barid;
    nlohmann::ordered_json barname;  // text or null
    nlohmann::ordered_json ccount;   // integer or null
};

// One report row: the pen and four entries per nutrient key; an empty object
// when the supply is empty.
nlohmann::ordered_json PenReportRow(const PenRow& pen, const RequirementMap& need, const Supply& supply);

}  // namespace nutrition
