/*
 * Builds the SQL text for main and supplement demand, what remains of each, and the test whether
 * anything remains. Each expression extends the simpler one, so the rounding is written once per
 * kind of demand.
 */
#include "plans/demand_rule.hpp"

namespace plans {

namespace {

std::string Column(std::string_view alias, std::string_view column) {
    std::string s(alias);
    if (!s.empty()) s += '.';
    s += column;
    return s;
}

std::string Left(std::string remaining) {
    // The literal must stay equal to kNoWeightBelow. With weight 1000, ptsrate 0.2 and ptuse
    // 799.997, main demand is 800 and the remaining 0.003 fails this test.
    remaining += " >= 0.005";
    return remaining;
}

}  // namespace

std::string MainDemandSql(std::string_view alias) {
    std::string s = "ROUND((1-";
    s += Column(alias, "ptsrate");
    s += ")*";
    s += Column(alias, "weight");
    s += ",2)";
    return s;
}

std::string SupplementDemandSql(std::string_view alias) {
    std::string s = "ROUND(";
    s += Column(alias, "ptsrate");
    s += '*';
    s += Column(alias, "weight");
    s += ",2)";
    return s;
}

std::string RemainingMainSql(std::string_view alias) {
    std::string s = MainDemandSql(alias);
    s += '-';
    s += Column(alias, "ptuse");
    return s;
}

std::string RemainingSupplementSql(std::string_view alias) {
    std::string s = SupplementDemandSql(alias);
    s += '-';
    s += Column(alias, "ptsuse");
    return s;
}

std::string MainDemandLeftSql(std::string_view alias) { return Left(RemainingMainSql(alias)); }

std::string SupplementDemandLeftSql(std::string_view alias) { return Left(RemainingSupplementSql(alias)); }

}  // namespace plans
