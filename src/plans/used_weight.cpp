/*
 * Books a weight change on one demand row with a single UPDATE, whose text is built once per table
 * and reused.
 */
#include "plans/used_weight.hpp"

namespace plans {

namespace {

std::string Statement(const char* table) {
    std::string s = "UPDATE ";
    s += table;
    // For line type 1, a ptuse of 5 with d = -8 is stored as 0, and with d = 2 as 7.
    s +=
        " SET ptuse = IF(? = 1, IF(ptuse + ? < 0, 0, ptuse + ?), ptuse),"
        " ptsuse = IF(? = 0, IF(ptsuse + ? < 0, 0, ptsuse + ?), ptsuse)"
        " WHERE pastureid = ? AND id = ?";
    return s;
}

}  // namespace

const std::string& UsedWeightSql(DemandTable table) {
    static const std::string base = Statement("fpdetail");
    static const std::string date = Statement("fpdetaildate");
    return table == DemandTable::Base ? base : date;
}

void UpdateUsedWeight(db::Session& session, DemandTable table, int64_t lineType, double change, int64_t farm,
                      int64_t fpdid) {
    // The order follows the question marks: each outer IF takes the line type once and d twice.
    const db::Param params[] = {lineType, change, change, lineType, change, change, farm, fpdid};
    session.Run(UsedWeightSql(table), params);
}

}  // namespace plans
