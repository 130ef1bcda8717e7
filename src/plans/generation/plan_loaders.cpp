/*
 * Supplies plan generation with a farm's formulas, mixers, shift count, trips and open demand, and
 * stores the new trips. Each function runs one statement on the caller's session and leaves
 * transactions to the caller. Row decoders and the demand statement are built on first use and
 * kept, and the row order chosen in the statements carries over into the order of the planned
 * trips.
 */
#include "plans/generation/plan_loaders.hpp"

#include "plans/demand_rule.hpp"
#include "db/row_decoder.hpp"

namespace plans {

namespace {

// Part A gives one row per main demand row and part B one per supplement demand row, both keyed by
// main formula (temid) and shift, so that the outer statement can add them up. The amounts and the
// conditions for what is still open come from the demand rule's own fragments, with the table
// alias passed in.
std::string BuildDemandSql() {
    // Part A: the remaining main demand of each row whose formula feeds some pen.
    std::string a = "SELECT fp.id, fp.times, ";
    a += RemainingMainSql("fp");
    a +=
        " AS weight, fp.pastureid, fp.ptid, fp.ptsid, fp.cowcount, ft.id AS temid"
        " FROM fpdetail fp JOIN feedtemplet ft ON ft.pastureid = fp.pastureid AND ft.id = fp.ptid"
        " WHERE fp.pastureid = ? AND fp.ptid > 0 AND ";
    a += MainDemandLeftSql("fp");
    // EXISTS only tests for a pen. A join would repeat the demand row for each pen fed the
    // formula, and three pens would triple its weight.
    a += " AND EXISTS (SELECT 1 FROM feedp f WHERE f.pastureid = fp.pastureid AND f.ftid = fp.ptid)";

    // Part B: the remaining supplement demand of each row, under a main formula
    // of a pen that is fed the supplement.
    std::string b = "SELECT d.temid, d.times, d.weight FROM (SELECT fp.times, ";
    b += RemainingSupplementSql("fp");
    // The comparison sorts as 1 or 0, so descending order puts the row's own pen first, and the
    // lowest feedp id decides among the rest. LIMIT 1 ties the row to a single formula, which
    // keeps its weight from being counted twice.
    b +=
        " AS weight, (SELECT f.ftid FROM feedp f JOIN feedtemplet t ON t.pastureid = f.pastureid AND t.id = f.ftid"
        " WHERE f.pastureid = fp.pastureid AND f.ptsfid = fp.ptsid ORDER BY f.barid = fp.barid DESC, f.id LIMIT 1)"
        " AS temid FROM fpdetail fp WHERE fp.pastureid = ? AND fp.ptsid > 0 AND ";
    b += SupplementDemandLeftSql("fp");
    // A supplement that no pen with an existing main formula is fed has a NULL temid and drops out
    // here.
    b += ") d WHERE d.temid IS NOT NULL";

    // Part B is summed per formula and shift before the join, so its total is repeated on each
    // matching main row, and MAX takes it once. Main rows of 300 and 200 with a supplement total
    // of 50 give 550, where SUM over both would give 600. The LEFT JOIN with IFNULL keeps formulas
    // that have no supplement demand. MIN(a.ptid) equals temid, since part A joins on it.
    std::string s =
        "SELECT a.temid, a.times, SUM(a.weight) + IFNULL(MAX(b.weight), 0) AS weight, MIN(a.pastureid) AS pastureid,"
        " MIN(a.ptid) AS ptid, MIN(a.ptsid) AS ptsid, MIN(a.cowcount) AS cowcount FROM (";
    s += a;
    s += ") a LEFT JOIN (SELECT bs.temid, bs.times, SUM(bs.weight) AS weight FROM (";
    s += b;
    s +=
        ") bs GROUP BY bs.temid, bs.times) b ON b.temid = a.temid AND b.times = a.times"
        " GROUP BY a.temid, a.times ORDER BY a.temid, a.times";
    return s;
}

}  // namespace

const std::string& DemandSql() {
    static const std::string sql = BuildDemandSql();
    return sql;
}

std::vector<Formula> getfeedtemplet(int64_t farm, db::Session& session) {
    using T = Formula;
    static const db::RowDecoder<T> reader =
        db::RowDecoder<T>().Int("id", &T::Id).Text("ccname", &T::Ccname).Text("tname", &T::Cname);
    const db::Param p[] = {farm};
    // PlanTrips walks the formulas in this id order within a shift, so it also decides how the new
    // trips are numbered.
    return reader.ReadAll(
        session.Query("SELECT id, ccname, tname FROM feedtemplet WHERE pastureid = ? ORDER BY id", p));
}

std::vector<tmrStruct> gettmr(int64_t farm, db::Session& session) {
    using T = tmrStruct;
    static const db::RowDecoder<T> reader =
        db::RowDecoder<T>().Int("id", &T::Id).Text("tname", &T::Tname).Float("maxstirfeed", &T::Maxstirfeed);
    const db::Param p[] = {farm, 1, 2, 3};
    // WalkMixers starts each round at the first mixer, so lower ids are loaded first. The sort
    // names tmr.id because the alias id is the trimmed text, which would put 10 before 9.
    return reader.ReadAll(session.Query(
        "SELECT TRIM(id) id, tname, maxstirfeed FROM tmr WHERE pastureid = ? AND enable = 1"
        " AND tclassid IN (?, ?, ?) ORDER BY tmr.id",
        p));
}

int64_t gettimes(int64_t farm, db::Session& session) {
    const db::Param p[] = {farm};
    db::RowSet rows =
        session.Query("SELECT inforvalue FROM sysopt WHERE pastureid = ? AND inforname = 'times' LIMIT 1", p);
    // With 0 shifts PlanTrips finds no shift in range and makes no trips.
    return rows.empty() ? 0 : rows.Cell(0, "inforvalue").As<int64_t>(0);
}

std::vector<lpplanList> getLpplanlist(int64_t farm, db::Session& session) {
    using T = lpplanList;
    static const db::RowDecoder<T> reader = db::RowDecoder<T>()
                                           .Int("tmrid", &T::Tmrid)
                                           .Int("times", &T::Times)
                                           .Int("ftid", &T::Ftid)
                                           .Float("maxweight", &T::Maxweight)
                                           .Float("lweight", &T::Lweight);
    const db::Param p[] = {farm, farm};
    // Line weights are summed per trip before the join, which keeps one row per trip. A trip
    // without lines gets 0, so its whole maxweight counts as free room.
    return reader.ReadAll(session.Query(
        "SELECT t1.times, t1.tmrid, t1.ftid, t1.maxweight, IFNULL(t2.lweight, 0) AS lweight FROM lpplan t1"
        " LEFT JOIN (SELECT lppid, SUM(lweight) AS lweight FROM lpplandtl1 WHERE pastureid = ? GROUP BY lppid) t2"
        " ON t2.lppid = t1.id WHERE t1.pastureid = ? ORDER BY t1.id",
        p));
}

std::vector<fpdetailWeight> getFpdetail(int64_t farm, db::Session& session) {
    using T = fpdetailWeight;
    static const db::RowDecoder<T> reader = db::RowDecoder<T>()
                                           .Int("times", &T::Times)
                                           .Float("weight", &T::Weight)
                                           .Int("pastureid", &T::Pastureid)
                                           .Int("ptid", &T::Ptid)
                                           .Int("ptsid", &T::Ptsid)
                                           .Int("cowcount", &T::Cowcount)
                                           .Int("temid", &T::Temid);
    // The first value is for the main part and the second for the supplement part.
    const db::Param p[] = {farm, farm};
    return reader.ReadAll(session.Query(DemandSql(), p));
}

int64_t getLpplanCount(int64_t times, int64_t farm, db::Session& session) {
    const db::Param p[] = {times, farm};
    // Generate numbers new trips on from this count, so it has to be read under the shift's
    // numbering lock.
    db::RowSet rows = session.Query("SELECT COUNT(*) AS n FROM lpplan WHERE times = ? AND pastureid = ?", p);
    return rows.empty() ? 0 : rows.Cell(0, "n").As<int64_t>(0);
}

void addLpplan(const lpplanStruct& t, int64_t farm, db::Session& session) {
    // Values are bound by position and must follow the column list below. The farm parameter fills
    // pastureid; the trip's own text Pastureid is not used.
    const db::Param p[] = {t.Id,        t.Tmrname,   t.Tmrid,       t.Sort, t.Sel,     t.Times,
                           t.Ftname,    t.Ftid,      t.Maxweight,   t.Sumweight,      t.Sumcowcount,
                           farm,        t.Display,   t.Issplit,     t.BeginTime};
    session.Run(
        "INSERT INTO lpplan (id, tmrname, tmrid, sort, sel, times, ftname, ftid, maxweight, sumweight,"
        " sumcowcount, pastureid, display, issplit, begintime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        p);
}

}  // namespace plans
