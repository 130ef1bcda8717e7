/*
 * Reads pen demand rows as halves, a supplement and a main one per row, with one UNION ALL
 * statement built from two selects that differ only in line type and remaining-demand expression.
 * The two public functions supply just the row condition and its parameters, and share the reader,
 * so their results have the same shape and order.
 */
#include "plans/redistribution/demand_halves.hpp"

#include "plans/demand_rule.hpp"
#include "db/row_decoder.hpp"

namespace plans {

namespace {

// One half: its line type and remaining demand, for the rows that `where` picks.
std::string Half(const char* fttype, const std::string& remaining, const char* where) {
    std::string s = "SELECT fp.id, fp.times, ";
    s += fttype;
    s += " AS fttype, ";
    s += remaining;
    // The left join keeps a demand row whose pen has no bar row; its barname is then NULL.
    s +=
        " AS weight, fp.barid, b.bname AS barname, fp.ptid, fp.ptsid FROM fpdetail fp"
        " LEFT JOIN bar b ON b.pastureid = fp.pastureid AND b.id = fp.barid WHERE ";
    s += where;
    return s;
}

// Both halves of every row; the parameters of `where` are bound twice.
std::string HalvesSql(const char* where) {
    std::string s = Half("0", RemainingSupplementSql("fp"), where);
    s += " UNION ALL ";
    s += Half("1", RemainingMainSql("fp"), where);
    // Sorts the whole union by its output columns; fttype DESC puts the main half (1) before the
    // supplement half (0) within a pen and shift.
    s += " ORDER BY barname, times, fttype DESC, id";
    return s;
}

std::vector<DemandHalf> Read(db::Session& session, const std::string& sql, std::span<const db::Param> params) {
    using T = DemandHalf;
    static const db::RowDecoder<T> reader = db::RowDecoder<T>()
                                           .Int("id", &T::Id)
                                           .Int("times", &T::Times)
                                           .Int("fttype", &T::Fttype)
                                           .Float("weight", &T::Weight)
                                           .Int("barid", &T::Barid)
                                           .Text("barname", &T::Barname)
                                           .Text("ptid", &T::Ptid)
                                           .Text("ptsid", &T::Ptsid);
    return reader.ReadAll(session.Query(sql, params));
}

}  // namespace

std::vector<DemandHalf> FormulaHalves(db::Session& session, int64_t farm, int64_t formula) {
    static const std::string sql = HalvesSql("fp.pastureid = ? AND (fp.ptid = ? OR fp.ptsid = ?)");
    // Six values for six placeholders: farm, ptid and ptsid for the supplement select, then the
    // same three for the main one. A placeholder added to the condition needs its value in both
    // runs.
    const db::Param p[] = {farm, formula, formula, farm, formula, formula};
    return Read(session, sql, p);
}

std::vector<DemandHalf> PenHalves(db::Session& session, int64_t farm, int64_t pen, int64_t times) {
    static const std::string sql = HalvesSql("fp.pastureid = ? AND fp.barid = ? AND fp.times = ?");
    const db::Param p[] = {farm, pen, times, farm, pen, times};
    return Read(session, sql, p);
}

}  // namespace plans
