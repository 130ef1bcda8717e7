#include "plans/lines/line_booking.hpp"

#include "plans/used_weight.hpp"

namespace plans {

std::optional<std::string> DeleteLine(db::Session& session, LinePlan plan, int64_t id, int64_t farm) {
    const db::Param key[] = {id, farm};
    std::string date;
    if (plan == LinePlan::Day) {
        // The request names no day: the line's own day says which demand row gets the weight.
        db::RowSet rows = session.Query(
            "SELECT DATE_FORMAT(date, '%Y-%m-%d') AS d FROM lpplandtl1date WHERE id = ? AND pastureid = ? FOR UPDATE",
            key);
        if (rows.empty()) return std::nullopt;
        date = rows.Cell(0, "d").As<std::string>("");
    }
    static const std::string base = "delete from lpplandtl1 where id = ? and pastureid = ? ";
    static const std::string day = "delete from lpplandtl1date where id = ? and pastureid = ? ";
    db::Result r = session.Run(plan == LinePlan::Base ? base : day, key);
    if (r.rowsAffected == 0) return std::nullopt;
    return date;
}

void BookUsedWeight(db::Session& session, LinePlan plan, int64_t lineType, double change, int64_t farm,
                    int64_t fpdid, const std::string& date) {
    if (plan == LinePlan::Base) return UpdateUsedWeight(session, DemandTable::Base, lineType, change, farm, fpdid);
    // Demand rows of a day keep the ids of the rows they were taken from, so the id repeats across days.
    static const std::string sql = [] {
        std::string s = UsedWeightSql(DemandTable::Date);
        s += " AND date = ?";
        return s;
    }();
    const db::Param params[] = {lineType, change, change, lineType, change, change, farm, fpdid, date};
    session.Run(sql, params);
}

}  // namespace plans
