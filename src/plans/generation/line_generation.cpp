/*
 * Plans the lines of a farm's trips in two passes over the open demand, all within one unit of
 * work. The first pass gives each trip the main demand of its own formula and shift; the second
 * puts supplement demand into the room that is left, for pens already served by trips of the same
 * formula and shift. Trips and demand are read once per pass at most, and FillTrip keeps their
 * weights current in memory while WriteFill stores each trip's result. The second pass reads pens
 * back from the stored lines, so it depends on the first pass having been written.
 */
#include "plans/generation/line_generation.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "db/unit_of_work.hpp"
#include "plans/demand_rule.hpp"
#include "plans/generation/line_fill.hpp"
#include "plans/plan_failure.hpp"
#include "db/row_decoder.hpp"
#include "plans/used_weight.hpp"

namespace plans {

namespace {

// The text refers to the alias fp, so a statement using it must give the demand row that name. As
// a subselect it yields NULL for an unknown pen instead of dropping the row.
const char* kBarname = "(SELECT b.bname FROM bar b WHERE b.pastureid = fp.pastureid AND b.id = fp.barid) AS barname";

std::string BuildMainEntriesSql() {
    std::string s = "SELECT ft.tcolor AS background, fp.ptid, ft.fttypeid, fp.cowcount, fp.ccountradio, fp.id AS fpdid,"
                    " fp.times, ";
    s += RemainingMainSql("fp");
    s += " AS weight, fp.barid, ";
    s += kBarname;
    s +=
        " FROM fpdetail fp JOIN feedtemplet ft ON ft.pastureid = fp.pastureid AND ft.id = fp.ptid"
        " WHERE fp.pastureid = ? AND ";
    s += MainDemandLeftSql("fp");
    // EXISTS asks only whether some pen is fed the formula. A join to feedp would repeat the
    // demand row for each such pen, and its weight would be planned several times.
    s += " AND EXISTS (SELECT 1 FROM feedp f WHERE f.pastureid = fp.pastureid AND f.ftid = fp.ptid) ORDER BY fp.id";
    return s;
}

// Each supplement row under one main formula of a pen fed the supplement, the
// row's own pen first; the line takes that formula's colour.
std::string BuildSupplementEntriesSql() {
    std::string s = "SELECT ft.tcolor AS background, d.fpdid, d.barid, d.times, d.weight, d.ptid, d.cowcount,"
                    " d.ccountradio, d.barname FROM (SELECT fp.pastureid, fp.id AS fpdid, fp.barid, fp.times, ";
    s += RemainingSupplementSql("fp");
    s += " AS weight, fp.ptid, fp.cowcount, fp.ccountradio, ";
    s += kBarname;
    // The subselect picks a single formula, so a supplement row appears once however many pens
    // match. The comparison of pens yields 1 or 0, and DESC puts the row's own pen first; the
    // lowest id decides among the rest. A row for which no formula is found drops out in the outer
    // join.
    s +=
        ", (SELECT f.ftid FROM feedp f JOIN feedtemplet t ON t.pastureid = f.pastureid AND t.id = f.ftid"
        " WHERE f.pastureid = fp.pastureid AND f.ptsfid = fp.ptsid ORDER BY f.barid = fp.barid DESC, f.id LIMIT 1)"
        " AS temid FROM fpdetail fp WHERE fp.pastureid = ? AND fp.ptsid > 0 AND ";
    s += SupplementDemandLeftSql("fp");
    s += ") d JOIN feedtemplet ft ON ft.pastureid = d.pastureid AND ft.id = d.temid ORDER BY d.fpdid";
    return s;
}

std::vector<lpplanQueryInfo> LoadTrips(int64_t farm, db::Session& session) {
    using T = lpplanQueryInfo;
    static const db::RowDecoder<T> reader = db::RowDecoder<T>()
                                           .Int("sort", &T::Sort)
                                           .Int("tmrid", &T::Tmrid)
                                           .Text("tmrname", &T::Tmrname)
                                           .Int("ftid", &T::Ftid)
                                           .Int("pastureid", &T::Pastureid)
                                           .Int("id", &T::Lppid)
                                           .Float("maxweight", &T::Maxweight)
                                           .Float("lweight", &T::Lweight)
                                           .Int("times", &T::Times);
    const db::Param p[] = {farm, farm};
    return reader.ReadAll(session.Query(TripsWithRoomSql(), p));
}

// Supplement entries book on the supplement used weight: their type is 0.
std::vector<fpdetailQueryInfo> LoadDemand(const std::string& sql, int64_t farm, db::Session& session, bool main) {
    using T = fpdetailQueryInfo;
    static const db::RowDecoder<T> reader = db::RowDecoder<T>()
                                           .Text("background", &T::Background)
                                           .Int("ptid", &T::Ptid)
                                           .Int("fttypeid", &T::Fttypeid)
                                           .Int("cowcount", &T::Cowcount)
                                           .Float("ccountradio", &T::Ccountradio)
                                           .Int("fpdid", &T::Fpdid)
                                           .Int("times", &T::Times)
                                           .Float("weight", &T::Weight)
                                           .Int("barid", &T::Barid)
                                           .Text("barname", &T::Barname);
    const db::Param p[] = {farm};
    std::vector<T> out = reader.ReadAll(session.Query(sql, p));
    if (!main) {
        for (T& e : out) e.Fttypeid = 0;
    }
    return out;
}

// A trip's pending lines, then its pending used-weight changes, one statement at a time.
void WriteFill(const TripFill& fill, int64_t farm, db::Session& session) {
    // FillTrip has already merged repeated entries, so a demand row gets one line and one
    // used-weight change per trip.
    for (const auto& l : fill.lines) {
        const db::Param p[] = {l.Pastureid, l.Lppid,   l.Barid,   l.Barname,  l.Fpdid,       l.Fttype,     l.Lweight,
                               l.Sort,      l.Tmrid,   l.Tmrname, l.Cowcount, l.Ccountradio, l.Background, l.Lweighthis};
        Step("autogeneration-error-6", [&] { session.Run(LineInsertSql(), p); });
    }
    for (const auto& c : fill.changes) {
        Step("autogeneration-error-5", [&] {
            UpdateUsedWeight(session, DemandTable::Base, c.fttypeid, c.insertlweight, farm, c.fpdid);
        });
    }
}

std::vector<int64_t> PensOnTrips(const std::vector<int64_t>& trips, db::Session& session) {
    std::string sql = "SELECT barid FROM lpplandtl1 WHERE lppid IN (";
    db::Params params;
    for (size_t i = 0; i < trips.size(); ++i) {
        // Only placeholders enter the text: two trips give "IN (?, ?)". The list must not be
        // empty, since "IN ()" is not valid in MySQL; the caller's list holds at least the trip
        // itself.
        sql += i ? ", ?" : "?";
        params.emplace_back(trips[i]);
    }
    sql += ')';
    db::RowSet rows = session.Query(sql, params);
    std::vector<int64_t> pens;
    for (size_t r = 0; r < rows.size(); ++r) pens.push_back(rows.Cell(r, "barid").As<int64_t>(0));
    return pens;
}

}  // namespace

const std::string& TripsWithRoomSql() {
    // The farm is bound twice, for the line sums and for the trips. A trip without lines has no
    // partner in the left join, so its NULL sum is read as 0. The order decides which trips are
    // offered demand first.
    static const std::string sql =
        "SELECT t1.sort, t1.tmrid, t1.tmrname, t1.ftid, t1.pastureid, t1.id, t1.maxweight,"
        " IFNULL(t2.lweight, 0) AS lweight, t1.times FROM lpplan t1"
        " LEFT JOIN (SELECT lppid, SUM(lweight) AS lweight FROM lpplandtl1 WHERE pastureid = ? GROUP BY lppid) t2"
        " ON t1.id = t2.lppid WHERE t1.pastureid = ? AND t1.maxweight > IFNULL(t2.lweight, 0)"
        " ORDER BY t1.times, t1.sort, t1.id";
    return sql;
}

const std::string& MainEntriesSql() {
    static const std::string sql = BuildMainEntriesSql();
    return sql;
}

const std::string& SupplementEntriesSql() {
    static const std::string sql = BuildSupplementEntriesSql();
    return sql;
}

const std::string& LineInsertSql() {
    // A line that meets an existing key is added to it: 300 stored and 150 new give 450. The other
    // columns, lweighthis among them, keep their stored values.
    static const std::string sql =
        "INSERT INTO lpplandtl1 (pastureid, lppid, barid, barname, fpdid, fttype, lweight, sort, tmrid, tmrname,"
        " cowcount, ccountradio, background, lweighthis) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
        " ON DUPLICATE KEY UPDATE lweight = lweight + VALUES(lweight)";
    return sql;
}

void autogeneration(int64_t type, int64_t farm, db::Session& session) {
    // A begin that fails ends the generation without a console line: its
    // empty label outranks the caller's.
    constexpr std::string_view kNoLine = "";
    // Kept outside the lambda that fills it, because the unit has to live until the commit at the
    // end, while beginning it must happen inside Step to get the label.
    std::optional<db::Unit> tx;
    Step(kNoLine, [&] { tx.emplace(session); });
    const db::Param farmParam[] = {farm};
    // The reset must come before the trips and demand are read. Otherwise the old lines would
    // still take up room and the old used weights would still reduce the demand. For other types
    // the existing lines stay and only the remaining demand is planned.
    if (type == 1) {
        Step("autogeneration-error-1",
                  [&] { session.Run("DELETE FROM lpplandtl1 WHERE pastureid = ?", farmParam); });
        Step("autogeneration-error-2",
                  [&] { session.Run("UPDATE fpdetail SET ptuse = 0, ptsuse = 0 WHERE pastureid = ?", farmParam); });
    }
    std::vector<lpplanQueryInfo> trips = Step("autogeneration-error-3", [&] { return LoadTrips(farm, session); });
    std::vector<fpdetailQueryInfo> mainEntries =
        Step("autogeneration-error-4", [&] { return LoadDemand(MainEntriesSql(), farm, session, true); });

    // All trips share one demand list, so what an earlier trip takes is no longer offered to a
    // later one. With no line type given, each line takes the Fttypeid of its entry.
    for (auto& trip : trips) {
        TripFill fill = FillTrip(
            trip, mainEntries, [&](const fpdetailQueryInfo& e) { return e.Ptid == trip.Ftid && e.Times == trip.Times; },
            std::nullopt);
        WriteFill(fill, farm, session);
    }

    if (type == 1) {
        Step("autogeneration-error-10", [&] { session.Run("UPDATE lpplan SET sel = 1 WHERE pastureid = ?", farmParam); });
    }

    std::vector<fpdetailQueryInfo> supplement =
        Step("autogeneration-error-11", [&] { return LoadDemand(SupplementEntriesSql(), farm, session, false); });
    if (!supplement.empty()) {
        for (auto& trip : trips) {
            // Lweight already includes what the first pass loaded, so trips it filled are skipped
            // here without a query for their pens.
            if (CountsAsNone(trip.Maxweight - trip.Lweight)) continue;
            std::vector<int64_t> sameRun;
            for (const auto& t : trips) {
                // The trip matches itself, so the list is never empty. Pens on a sister trip count
                // too: if pen 12 has its line on one trip, another trip of the same formula and
                // shift may carry its supplement.
                if (t.Ftid == trip.Ftid && t.Times == trip.Times) sameRun.push_back(t.Lppid);
            }
            // Reads the lines stored so far, including those the first pass has just written; with
            // those writes put off, newly planned pens would be missed.
            std::vector<int64_t> pens =
                Step("autogeneration-error-11", [&] { return PensOnTrips(sameRun, session); });
            TripFill fill = FillTrip(
                trip, supplement,
                [&](const fpdetailQueryInfo& e) {
                    // Formula is not compared here, since the pen list already ties the entry to
                    // the trip's formula; only shift and pen decide.
                    return e.Times == trip.Times && std::find(pens.begin(), pens.end(), e.Barid) != pens.end();
                },
                0);
            WriteFill(fill, farm, session);
        }
    }
    Step("autogeneration-error-11", [&] { tx->Commit(); });
}

}  // namespace plans
