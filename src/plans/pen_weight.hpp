#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The pen weight rule: how a pen's daily weights (feedp) and its weights per
// shift (fpdetail) follow from its formulas.
namespace plans {

struct FormulaLine {
    double fweight = 0;       // kg per head per day
    int64_t islockcount = 0;  // 1: scales with the real head count under the lock-aware rule
};

// The formula weight of a pen: with the farm's "isLockCount" option 0 every
// line scales with the feeding head count ccountratio; with any other value or
// no option row, lines with islockcount 1 scale with the real head count ccount.
double FormulaWeight(std::span<const FormulaLine> lines, std::optional<int64_t> isLockCount, double ccount,
                     double ccountratio);

struct PenWeights {
    double ftweight = 0;      // main formula, kg per day
    double supplyweight = 0;  // supplement formula, kg per day
    double feedweight = 0;    // both
};
PenWeights PenWeightsOf(double ftweight, double supplyweight);

struct DemandWeights {
    double weight = 0;   // kg in the shift, main and supplement
    double ptsrate = 0;  // supplement share of weight, 0 for a pen without feed
};
// One shift's share tratio (percent) of the pen's daily weights.
DemandWeights DemandRowWeights(const PenWeights& pen, double tratio);

// The same rule as SQL over a feedp row under `pen` (its pastureid, ccount,
// ccountratio) for the formula in the column `formulaColumn` of that row
// ("ftid" or "ptsfid"): never NULL, 0 for a formula without lines.
std::string FormulaWeightSql(std::string_view pen, std::string_view formulaColumn);
// weight and ptsrate of a demand row from its pen's feedweight, supplyweight
// (columns under `pen`) and the row's tratio (under `row`); a zero feedweight
// gives the share 0 instead of a division error.
std::string DemandWeightSql(std::string_view pen, std::string_view row);
std::string SupplementShareSql(std::string_view pen);

}  // namespace plans
