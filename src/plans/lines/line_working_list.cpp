/*
 * Reads the lines of one trip, from the table of the base plan or of the day plan, and locks them
 * for the caller's transaction.
 */
#include "plans/lines/line_working_list.hpp"

namespace plans {

namespace {

std::string ListSql(LinePlan plan) {
    std::string s = "SELECT id, pastureid, sort, barid, tmrid FROM ";
    // A table name cannot be bound as a parameter; this one is one of LineTable's two fixed names.
    s += LineTable(plan);
    s += " WHERE lppid = ? AND pastureid = ?";
    if (plan == LinePlan::Day) s += " AND date = ?";
    s += " ORDER BY sort, id FOR UPDATE";
    return s;
}

}  // namespace

const char* LineTable(LinePlan plan) { return plan == LinePlan::Base ? "lpplandtl1" : "lpplandtl1date"; }

std::vector<lpplandtl1> ReadWorkingList(db::Session& session, LinePlan plan, const std::string& lppid,
                                        const std::string& farm, const std::string& date) {
    static const std::string base = ListSql(LinePlan::Base);
    static const std::string day = ListSql(LinePlan::Day);
    // The values follow the order of the placeholders in ListSql, with the date last.
    db::Params params{lppid, farm};
    if (plan == LinePlan::Day) params.emplace_back(date);
    db::RowSet rows = session.Query(plan == LinePlan::Base ? base : day, params);
    return LineRows().ReadAll(rows);
}

}  // namespace plans
