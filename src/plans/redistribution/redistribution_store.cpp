#include "plans/redistribution/redistribution_store.hpp"

#include "plans/row_values.hpp"

namespace plans {

std::vector<lpplanStruct> FormulaTrips(db::Session& session, int64_t farm, int64_t formula) {
    const db::Param p[] = {farm, formula};
    db::RowSet rows = session.Query(
        "SELECT id, times, maxweight FROM lpplan WHERE pastureid = ? AND ftid = ? ORDER BY sort DESC, id DESC", p);
    std::vector<lpplanStruct> out(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        out[r].Id = RowInt(rows, r, "id");
        out[r].Times = RowInt(rows, r, "times");
        out[r].Maxweight = RowDouble(rows, r, "maxweight");
    }
    return out;
}

std::vector<lpplandtl1> TripLines(db::Session& session, int64_t farm, std::span<const lpplanStruct> trips) {
    std::vector<lpplandtl1> out;
    if (trips.empty()) return out;
    std::string sql = "SELECT id, lppid, barid, fpdid, fttype, lweight FROM lpplandtl1 WHERE pastureid = ? AND lppid IN (";
    db::Params params{farm};
    for (size_t i = 0; i < trips.size(); ++i) {
        sql += i ? ", ?" : "?";
        params.emplace_back(trips[i].Id);
    }
    sql += ") ORDER BY sort DESC, id DESC FOR UPDATE";
    db::RowSet rows = session.Query(sql, params);
    out.resize(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        out[r].Id = RowInt(rows, r, "id");
        out[r].Lppid = RowInt(rows, r, "lppid");
        out[r].Barid = RowInt(rows, r, "barid");
        out[r].Fpdid = RowInt(rows, r, "fpdid");
        out[r].Fttype = RowInt(rows, r, "fttype");
        out[r].Lweight = RowDouble(rows, r, "lweight");
    }
    return out;
}

std::vector<lpplandtlInfo> PenLines(db::Session& session, int64_t farm, int64_t fpdid, int64_t lineType,
                                    int64_t times) {
    const db::Param p[] = {fpdid, lineType, farm, farm, times};
    db::RowSet rows = session.Query(
        "SELECT l.id, l.pastureid, l.lppid, l.barid, l.barname, l.fpdid, l.fttype, l.lweight, l.sort, l.tmrid,"
        " l.tmrname, l.cowcount, l.ccountradio, l.background, l.lweighthis, t.maxweight"
        " FROM lpplan t JOIN lpplandtl1 l ON l.lppid = t.id"
        " WHERE l.fpdid = ? AND l.fttype = ? AND l.pastureid = ? AND t.pastureid = ? AND t.times = ?"
        " ORDER BY t.sort DESC, t.id DESC, l.sort, l.id FOR UPDATE",
        p);
    std::vector<lpplandtlInfo> out(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        lpplandtlInfo& l = out[r];
        l.Id = RowInt(rows, r, "id");
        l.Pastureid = RowInt(rows, r, "pastureid");
        l.Lppid = RowInt(rows, r, "lppid");
        l.Barid = RowInt(rows, r, "barid");
        l.Barname = RowText(rows, r, "barname");
        l.Fpdid = RowInt(rows, r, "fpdid");
        l.Fttype = RowInt(rows, r, "fttype");
        l.Lweight = RowDouble(rows, r, "lweight");
        l.Sort = RowInt(rows, r, "sort");
        l.Tmrid = RowInt(rows, r, "tmrid");
        l.Tmrname = RowText(rows, r, "tmrname");
        l.Cowcount = RowInt(rows, r, "cowcount");
        l.Ccountradio = RowDouble(rows, r, "ccountradio");
        l.Background = RowText(rows, r, "background");
        l.Lweighthis = RowDouble(rows, r, "lweighthis");
        l.Maxweight = RowDouble(rows, r, "maxweight");
    }
    return out;
}

void WriteLineWeight(db::Session& session, double weight, int64_t lineId, int64_t farm) {
    const db::Param p[] = {weight, lineId, farm};
    session.Run("update lpplandtl1  set Lweight = ?  where id = ? and pastureid = ?", p);
}

}  // namespace plans
