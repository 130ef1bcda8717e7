/*
 * Runs the SQL that both redistributions stand on. For a formula edit the trips are read first and
 * handed to the line read; for a pen edit one joined read gives the lines with their trip's
 * capacity. The caller computes new weights from those rows and stores them one at a time. Reads
 * and writes belong in one transaction, because the row locks taken by the line reads keep the
 * weights from changing in between.
 */
#include "plans/redistribution/redistribution_store.hpp"

namespace plans {

std::vector<lpplanStruct> FormulaTrips(db::Session& session, int64_t farm, int64_t formula) {
    const db::Param p[] = {farm, formula};
    db::RowSet rows = session.Query(
        "SELECT id, times, maxweight FROM lpplan WHERE pastureid = ? AND ftid = ? ORDER BY sort DESC, id DESC", p);
    using T = lpplanStruct;
    static const db::RowDecoder<T> trips =
        db::RowDecoder<T>().Int("id", &T::Id).Int("times", &T::Times).Float("maxweight", &T::Maxweight);
    return trips.ReadAll(rows);
}

std::vector<lpplandtl1> TripLines(db::Session& session, int64_t farm, std::span<const lpplanStruct> trips) {
    std::vector<lpplandtl1> out;
    // Without trips the list would come out as IN (), which is not valid SQL.
    if (trips.empty()) return out;
    std::string sql = "SELECT id, lppid, barid, fpdid, fttype, lweight FROM lpplandtl1 WHERE pastureid = ? AND lppid IN (";
    db::Params params{farm};
    for (size_t i = 0; i < trips.size(); ++i) {
        sql += i ? ", ?" : "?";
        params.emplace_back(trips[i].Id);
    }
    // The sort is the line's own, so lines of different trips can interleave in the result.
    sql += ") ORDER BY sort DESC, id DESC FOR UPDATE";
    db::RowSet rows = session.Query(sql, params);
    return LineRows().ReadAll(rows);
}

std::vector<lpplandtlInfo> PenLines(db::Session& session, int64_t farm, int64_t fpdid, int64_t lineType,
                                    int64_t times) {
    // The farm is bound twice, once for the line and once for its trip.
    const db::Param p[] = {fpdid, lineType, farm, farm, times};
    db::RowSet rows = session.Query(
        "SELECT l.id, l.pastureid, l.lppid, l.barid, l.barname, l.fpdid, l.fttype, l.lweight, l.sort, l.tmrid,"
        " l.tmrname, l.cowcount, l.ccountradio, l.background, l.lweighthis, t.maxweight"
        " FROM lpplan t JOIN lpplandtl1 l ON l.lppid = t.id"
        " WHERE l.fpdid = ? AND l.fttype = ? AND l.pastureid = ? AND t.pastureid = ? AND t.times = ?"
        " ORDER BY t.sort DESC, t.id DESC, l.sort, l.id FOR UPDATE",
        p);
    return LineInfoRows().ReadAll(rows);
}

// Stores an absolute weight, not a difference: for a line of 300 kg and a change of -20 the caller
// passes 280.
void WriteLineWeight(db::Session& session, double weight, int64_t lineId, int64_t farm) {
    const db::Param p[] = {weight, lineId, farm};
    session.Run("update lpplandtl1  set Lweight = ?  where id = ? and pastureid = ?", p);
}

}  // namespace plans
