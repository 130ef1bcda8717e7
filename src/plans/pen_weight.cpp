/*
 * Holds the pen weight rule twice: as arithmetic on loaded values and as SQL text that the
 * database evaluates over its own rows. A change to one form has to be made in the other as well,
 * or the two give different weights. The SQL functions return expressions to be placed in a larger
 * statement and run nothing themselves.
 */
#include "plans/pen_weight.hpp"

namespace plans {

namespace {

std::string Col(std::string_view alias, std::string_view column) {
    std::string s(alias);
    if (!s.empty()) s += '.';
    s += column;
    return s;
}

// IFNULL((SELECT SUM(fweight) ...), 0) over the lines of the pen's formula, of the pen's farm.
std::string LineSum(std::string_view pen, std::string_view formulaColumn, std::string_view lock) {
    std::string s = "IFNULL((SELECT SUM(d.fweight) FROM ftdetail d WHERE d.pastureid = ";
    s += Col(pen, "pastureid");
    s += " AND d.ftid = ";
    s += Col(pen, formulaColumn);
    if (!lock.empty()) {
        s += " AND d.islockcount = ";
        s += lock;
    }
    s += "), 0)";
    return s;
}

}  // namespace

double FormulaWeight(std::span<const FormulaLine> lines, std::optional<int64_t> isLockCount, double ccount,
                     double ccountratio) {
    double all = 0, byRatio = 0, byCount = 0;
    for (const auto& l : lines) {
        all += l.fweight;
        if (l.islockcount == 0) byRatio += l.fweight;
        if (l.islockcount == 1) byCount += l.fweight;
    }
    // With lines of 2 kg (islockcount 0) and 3 kg (islockcount 1), ccount 10 and ccountratio 12,
    // option 0 gives 5 * 12 = 60; otherwise it is 2 * 12 + 3 * 10 = 54.
    if (isLockCount && *isLockCount == 0) return all * ccountratio;
    return byRatio * ccountratio + byCount * ccount;
}

PenWeights PenWeightsOf(double ftweight, double supplyweight) {
    return {ftweight, supplyweight, ftweight + supplyweight};
}

DemandWeights DemandRowWeights(const PenWeights& pen, double tratio) {
    DemandWeights d;
    // A feedweight of 200 with a tratio of 30 gives 60.
    d.weight = pen.feedweight * tratio / 100;
    d.ptsrate = pen.feedweight == 0 ? 0 : pen.supplyweight / pen.feedweight;
    return d;
}

std::string FormulaWeightSql(std::string_view pen, std::string_view formulaColumn) {
    // Without an option row the subquery is NULL, and so is its comparison with 0; IF then takes
    // its last branch, as FormulaWeight does for an empty option. The outer IFNULL turns a NULL
    // head count into 0.
    std::string s = "IFNULL(IF((SELECT o.inforvalue FROM sysopt o WHERE o.pastureid = ";
    s += Col(pen, "pastureid");
    s += " AND o.inforname = 'isLockCount') = 0, ";
    s += LineSum(pen, formulaColumn, "");
    s += " * ";
    s += Col(pen, "ccountratio");
    s += ", ";
    s += LineSum(pen, formulaColumn, "0");
    s += " * ";
    s += Col(pen, "ccountratio");
    s += " + ";
    s += LineSum(pen, formulaColumn, "1");
    s += " * ";
    s += Col(pen, "ccount");
    s += "), 0)";
    return s;
}

std::string DemandWeightSql(std::string_view pen, std::string_view row) {
    std::string s = Col(pen, "feedweight");
    s += " * ";
    s += Col(row, "tratio");
    s += " / 100";
    return s;
}

std::string SupplementShareSql(std::string_view pen) {
    std::string s = "IF(";
    s += Col(pen, "feedweight");
    s += " = 0, 0, ";
    s += Col(pen, "supplyweight");
    s += " / ";
    s += Col(pen, "feedweight");
    s += ')';
    return s;
}

}  // namespace plans
