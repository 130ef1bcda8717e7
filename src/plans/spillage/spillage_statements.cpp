/*
 * Builds and runs the four reads of the distribution view: formulas, open demand, trips and lines.
 * Each builder assembles SQL text from flags, choosing between the current tables and those kept
 * by date, and the texts are built once and reused. Values are bound to question marks in the
 * order these appear in the text, so a builder and the function that fills its parameters must be
 * changed together. In the two UNION statements the whole parameter group is bound twice, once per
 * half.
 */
#include "plans/spillage/spillage_statements.hpp"

#include <string_view>

#include "plans/demand_rule.hpp"
#include "plans/shift_label.hpp"

namespace plans {

namespace {

bool IsDay(const ViewKeys& k) { return k.source == ViewSource::Day; }

// One half of the formula list. The pens are grouped by formula first; the
// entry's pen is the one with the smallest id, so its id and name belong
// together and the result does not depend on the SQL mode.
std::string FormulaHalf(bool day, bool supplement, bool filtered) {
    // The two flags are opposites: a main entry has type 1 and isfill 0, a supplement entry type 0
    // and isfill 1.
    std::string_view kind = supplement ? "0" : "1";
    std::string_view fill = supplement ? "1" : "0";
    // MIN keeps the name subquery to a single value.
    std::string s = "SELECT TRIM(g.pastureid) AS pastureid, (SELECT MIN(p.barname) FROM ";
    s += day ? "feedpdate p WHERE p.pastureid = g.pastureid AND p.date = g.date"
             : "feedp p WHERE p.pastureid = g.pastureid";
    s += " AND p.barid = g.barid) AS barname, TRIM(g.barid) AS barid, TRIM(g.arrid) AS arrid, ";
    s += kind;
    s += " AS type, ? AS times, ft.tname AS ftname, ft.tcolor AS background, ";
    if (day) s += "g.date AS date, ";
    s += fill;
    s += " AS isfill FROM (SELECT f.pastureid, ";
    // The day form takes the formula from the demand rows of that date, the current form from the
    // pen itself.
    if (day) {
        s += "f.date, d.";
        s += supplement ? "ptsid" : "ptid";
        s +=
            " AS arrid, MIN(f.barid) AS barid FROM feedpdate f JOIN fpdetaildate d ON d.pastureid = f.pastureid"
            " AND d.date = f.date AND d.barid = f.barid WHERE f.pastureid = ? AND f.date = ?";
    } else {
        s += "f.";
        s += supplement ? "ptsfid" : "ftid";
        s += " AS arrid, MIN(f.barid) AS barid FROM feedp f WHERE f.pastureid = ?";
    }
    // If the farm has no such option row, the subquery is NULL, the condition fails and the
    // supplement half is empty.
    if (supplement) {
        s +=
            " AND (SELECT o.inforvalue FROM sysopt o WHERE o.pastureid = f.pastureid"
            " AND o.inforname = 'isEnableSupplyFeed') = 1";
    }
    s += " GROUP BY f.pastureid, ";
    if (day) s += "f.date, ";
    s += "arrid) g JOIN feedtemplet ft ON ft.id = g.arrid AND ft.pastureid = ";
    // Joining on g.pastureid in the day form keeps the placeholder count equal in both: the day
    // form uses its third one for the date, the current form for the farm.
    s += day ? "g.pastureid" : "?";
    if (filtered) s += " WHERE g.arrid = ?";
    return s;
}

std::string BuildFormulaList(bool day, bool filtered) {
    std::string s = "SELECT u.* FROM (";
    s += FormulaHalf(day, false, filtered);
    s += " UNION ";
    s += FormulaHalf(day, true, filtered);
    // Main formulas come first. The ids are text after TRIM, so the cast is needed to put 9 before
    // 10.
    s += ") u ORDER BY u.isfill, CAST(u.arrid AS SIGNED)";
    return s;
}

std::string DemandHalf(bool day, bool supplement) {
    std::string s = "SELECT TRIM(fp.id) AS id, fp.times, fp.tratio, ";
    // The weight and the filter at the end both come from the demand rule; they must use the same
    // half, or rows would be picked by one remainder and show the other.
    s += supplement ? RemainingSupplementSql("fp") : RemainingMainSql("fp");
    s +=
        " AS weight, TRIM(fp.barid) AS barid, TRIM(fp.pastureid) AS pastureid, TRIM(fp.ptid) AS ptid,"
        " TRIM(fp.ptsid) AS ptsid, b.bname AS barname, ";
    // Both halves of the UNION are built with the same `day`, so their column lists stay equal in
    // number and order.
    if (!day) s += supplement ? "0 AS fttype, " : "1 AS fttype, ";
    s += "fp.cowcount, fp.ccountradio, ";
    s += supplement ? "1" : "0";
    s += " AS isfill FROM ";
    s += day ? "fpdetaildate" : "fpdetail";
    // The LEFT JOIN keeps demand whose pen has no bar row; its barname is NULL.
    s += " fp LEFT JOIN bar b ON b.pastureid = fp.pastureid AND b.id = fp.barid WHERE fp.pastureid = ? AND fp.times = ?";
    if (day) s += " AND fp.date = ?";
    s += " AND ";
    s += supplement ? SupplementDemandLeftSql("fp") : MainDemandLeftSql("fp");
    return s;
}

std::string BuildOpenDemand(bool day) {
    std::string s = "SELECT u.* FROM (";
    s += DemandHalf(day, true);
    s += " UNION ";
    s += DemandHalf(day, false);
    // barid is text here: pens come in the text order of their ids.
    s += ") u ORDER BY u.barid, u.isfill DESC, CAST(u.id AS SIGNED)";
    return s;
}

// The column is spliced into the SQL as it stands, so it must be a name from the code, never
// request text. With no ELSE branch, shift 5 gives NULL where ShiftLabel gives an empty text.
std::string ShiftLabelSql(std::string_view column) {
    std::string s = "CASE ";
    s += column;
    for (int64_t t = 1; t <= 4; ++t) {
        s += " WHEN ";
        s += std::to_string(t);
        s += " THEN '";
        s += ShiftLabel(t);
        s += '\'';
    }
    s += " END";
    return s;
}

std::string BuildTripList(bool day, bool oneShift) {
    std::string s = "SELECT ";
    if (day) {
        s += "t.date, t.tmrname, ";
    } else {
        // The current view prefers the equipment's eqcode and falls back to the name stored in the
        // trip when that is empty or the tmr row is missing.
        s += "IFNULL(NULLIF(m.eqcode, ''), t.tmrname) AS tmrname, ";
    }
    s += "TRIM(t.tmrid) AS tmrid, t.sort, t.sel, ";
    s += ShiftLabelSql("t.times");
    s += " AS timesstr, t.issplit, t.times, t.display, t.begintime, t.sumcowcount, ft.tname AS ftname, ";
    if (day) {
        // This question mark stands in the select list, ahead of the WHERE clause, so the date is
        // the first value bound.
        s += "IFNULL((SELECT ROUND(SUM(l.lweight), 2) FROM lpplandtl1date l WHERE l.lppid = t.id AND l.date = ?), 0)";
    } else {
        // Lines whose demand row is gone are left out of the sum, just as the inner join of the
        // line list leaves them out.
        s +=
            "IFNULL((SELECT ROUND(SUM(l.lweight), 2) FROM lpplandtl1 l WHERE l.pastureid = t.pastureid"
            " AND l.lppid = t.id AND EXISTS (SELECT 1 FROM fpdetail d WHERE d.pastureid = l.pastureid"
            " AND d.id = l.fpdid)), 0)";
    }
    s += " AS sumweight, ";
    // A missing tmr row, or a maxstirfeed of NULL or 0, gives a capacity of 100000 instead of 0.
    s += day ? "t.maxweight" : "IFNULL(NULLIF(m.maxstirfeed, 0), 100000) AS maxweight";
    s += ", TRIM(t.ftid) AS ftid, TRIM(t.id) AS id, TRIM(t.id) AS lppid, TRIM(t.pastureid) AS pastureid";
    if (day) {
        // Both dates are DATE columns: compared as dates, a day below 10 matches too.
        s +=
            ", IFNULL((SELECT MAX(dp.havebutton) FROM downloadedplan dp WHERE dp.pid = t.id"
            " AND dp.mydate = t.date), 0) AS havebutton FROM lpplandate t";
    } else {
        s += " FROM lpplan t LEFT JOIN tmr m ON m.pastureid = t.pastureid AND m.id = t.tmrid";
    }
    s +=
        " LEFT JOIN feedtemplet ft ON ft.pastureid = t.pastureid AND ft.id = t.ftid WHERE t.pastureid = ?";
    if (day) s += " AND t.date = ?";
    // Trips beyond the farm's shift count stay hidden even when their shift is asked for: with an
    // option of 3, shift 4 finds none. Without the option row the comparison is NULL and no trip
    // is returned.
    s +=
        " AND t.times <= (SELECT o.inforvalue FROM sysopt o WHERE o.pastureid = t.pastureid"
        " AND o.inforname = 'times')";
    if (oneShift) s += " AND t.times = ?";
    s += " ORDER BY t.times, t.sort, t.id";
    return s;
}

std::string BuildLineList(bool day, bool oneShift) {
    std::string s =
        "SELECT TRIM(l.lppid) AS lppid, l.lweight, l.lweight AS weight, l.sort, b.bname AS barname, l.fpdid,"
        " l.barid, l.id, l.pastureid, ";
    // The day view shows the colour stored in the line. The current view looks it up in the
    // formula: through ptid for a line type of 1, through ptsid otherwise.
    s += day ? "l.background" : "IF(l.fttype = 1, fm.tcolor, fs.tcolor) AS background";
    s +=
        ", l.fttype, l.tmrid, IFNULL(NULLIF(m.eqcode, ''), l.tmrname) AS tmrname,"
        " IFNULL(m.tcolor, '#ccc') AS tbackground, d.ptid, d.ptsid, d.times, d.cowcount, d.ccountradio FROM ";
    if (day) {
        s +=
            "lpplandtl1date l JOIN fpdetaildate d ON d.id = l.fpdid AND d.pastureid = l.pastureid"
            " AND d.date = l.date";
    } else {
        s +=
            "lpplandtl1 l JOIN fpdetail d ON d.id = l.fpdid AND d.pastureid = l.pastureid"
            " LEFT JOIN feedtemplet fm ON fm.pastureid = l.pastureid AND fm.id = d.ptid"
            " LEFT JOIN feedtemplet fs ON fs.pastureid = l.pastureid AND fs.id = d.ptsid";
    }
    s +=
        " LEFT JOIN bar b ON b.pastureid = l.pastureid AND b.id = l.barid"
        " LEFT JOIN tmr m ON m.pastureid = l.pastureid AND m.id = l.tmrid WHERE l.pastureid = ?";
    if (day) s += " AND l.date = ?";
    // A line that a take-out has emptied to 0 kg keeps its row but does not appear here.
    s += " AND l.lweight > 0";
    // The shift compared is that of the demand row, not of the trip.
    if (oneShift) s += " AND d.times = ?";
    s += " ORDER BY l.sort, l.id";
    return s;
}

// The four forms of a statement: current or day, without or with its flag.
struct Forms {
    // The build order must match the index in Of: day adds 2 and the flag adds 1, so a day
    // statement with its flag is sql[3].
    explicit Forms(std::string (*build)(bool, bool))
        : sql{build(false, false), build(false, true), build(true, false), build(true, true)} {}
    const std::string& Of(const ViewKeys& k, bool flag) const { return sql[(IsDay(k) ? 2 : 0) + (flag ? 1 : 0)]; }
    std::string sql[4];
};

}  // namespace

db::RowSet FormulaList(db::Session& session, const ViewKeys& k) {
    bool filtered = k.ftid != 0;
    db::Params p;
    // For shift 2 of farm 7 without a filter, the current form binds 2, 7, 7 and then the same
    // again; the day form has the date in the third place.
    for (int half = 0; half < 2; ++half) {
        p.emplace_back(k.times);
        p.emplace_back(k.farm);
        p.emplace_back(IsDay(k) ? db::Value(k.date) : db::Value(k.farm));
        if (filtered) p.emplace_back(k.ftid);
    }
    static const Forms forms(BuildFormulaList);
    return session.Query(forms.Of(k, filtered), p);
}

// Shift 0 is no wildcard here, unlike in the trip list: the shift is compared in every form.
db::RowSet OpenDemand(db::Session& session, const ViewKeys& k) {
    static const std::string base = BuildOpenDemand(false);
    static const std::string day = BuildOpenDemand(true);
    db::Params p;
    for (int half = 0; half < 2; ++half) {
        p.emplace_back(k.farm);
        p.emplace_back(k.times);
        if (IsDay(k)) p.emplace_back(k.date);
    }
    return session.Query(IsDay(k) ? day : base, p);
}

db::RowSet TripList(db::Session& session, const ViewKeys& k) {
    bool oneShift = k.times != 0;
    db::Params p;
    // The date is bound twice in the day form: first for the weight sum, then, after the farm, for
    // the trips.
    if (IsDay(k)) p.emplace_back(k.date);
    p.emplace_back(k.farm);
    if (IsDay(k)) p.emplace_back(k.date);
    if (oneShift) p.emplace_back(k.times);
    static const Forms forms(BuildTripList);
    return session.Query(forms.Of(k, oneShift), p);
}

db::RowSet LineList(db::Session& session, const ViewKeys& k) {
    // The day view reads the lines of all shifts, whatever k.times holds.
    bool oneShift = !IsDay(k) && k.times != 0;
    db::Params p;
    p.emplace_back(k.farm);
    if (IsDay(k)) p.emplace_back(k.date);
    if (oneShift) p.emplace_back(k.times);
    static const Forms forms(BuildLineList);
    return session.Query(forms.Of(k, oneShift), p);
}

}  // namespace plans
