/*
 * Builds SQL fragments that travel with the list of request values their placeholders bind.
 * operator+ joins text and binds in the same step, so the nth placeholder keeps matching the nth
 * bind however deeply the pieces are nested. The counted lines feed the pen-day lists, the pen-day
 * lists feed LatestOnOrBefore, and the figures are then joined on the date it found.
 */
#include "reports/pen_day_sql.hpp"

namespace reports {

namespace {

// The latest date of `records` (pastureid, barid, day; one row each) on or
// before each pen-day of `penDays`, in one pass over both in date order: a
// running maximum per pen, records first on a shared day. No pen-day is
// compared with every record of its pen.
Sql LatestOnOrBefore(const Sql& penDays, const Sql& records) {
    // isday is 0 for a record and 1 for a pen-day, so on a shared day the record sorts first and
    // counts for that day. MAX skips the NULL rec of the pen-days. With records on days 3 and 7,
    // pen-days 2, 5 and 7 get NULL, 3 and 7, and the outer WHERE drops day 2.
    return Text("(SELECT w.pastureid, w.barid, w.day, w.at FROM (SELECT u.pastureid, u.barid, u.day, u.isday,"
                " MAX(u.rec) OVER (PARTITION BY u.pastureid, u.barid ORDER BY u.day, u.isday"
                " ROWS UNBOUNDED PRECEDING) AS at"
                " FROM (SELECT s.pastureid, s.barid, s.day, 1 AS isday, NULL AS rec FROM (") +
           penDays + Text(") s UNION ALL SELECT r.pastureid, r.barid, r.day, 0, r.day FROM (") + records +
           Text(") r) u) w WHERE w.isday = 1 AND w.at IS NOT NULL)");
}

// Records of the farm dated on or before the range's end: its stop and farm.
Sql UpToStop(std::string_view text) { return {std::string(text), {Bind::StopTime, Bind::PastureId}}; }

}  // namespace

// The binds of b go after those of a because its text does; swapping either append alone would
// bind values to the wrong placeholders.
Sql operator+(Sql a, const Sql& b) {
    a.text += b.text;
    a.binds.insert(a.binds.end(), b.binds.begin(), b.binds.end());
    return a;
}

Sql Text(std::string_view text) { return {std::string(text), {}}; }

Sql Ranged(std::string_view text) { return {std::string(text), {Bind::StartTime, Bind::StopTime, Bind::PastureId}}; }

Sql Period() { return {std::string(kPeriodMarker), {Bind::Period}}; }

Sql CountedLines() {
    // The range limits the plan's date, not the line's own d.date. Callers put their own SELECT in
    // front and rely on the aliases d and dp.
    return Ranged(" FROM downloadedplan dp"
                  " JOIN downloadplandtl2 d ON d.pastureid = dp.pastureid AND d.pid = dp.id AND d.type = 0"
                  " WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)");
}

Sql LinePenDays() { return Text("SELECT DISTINCT d.pastureid, d.fbarid AS barid, d.date AS day") + CountedLines(); }

Sql PlanPenDays() { return Text("SELECT DISTINCT d.pastureid, d.fbarid AS barid, dp.mydate AS day") + CountedLines(); }

Sql DemandPenDays() {
    return Ranged("SELECT DISTINCT pastureid, barid, date AS day FROM feedpdate"
                  " WHERE date BETWEEN ? AND ? AND pastureid = ?");
}

Sql CurrentMilkDate(const Sql& penDays) {
    return LatestOnOrBefore(penDays, UpToStop("SELECT DISTINCT pastureid, barid, productdate AS day FROM barmilk"
                                              " WHERE productdate <= ? AND pastureid = ?"));
}

// The records text appears twice, once to find the date and once to average that date, so its stop
// and farm are bound twice, after the binds of penDays.
Sql DryMatterAt(const Sql& penDays) {
    constexpr std::string_view kRecords =
        "SELECT pastureid, barid, operatetime AS day, AVG(actweight) AS dm FROM ftdry"
        " WHERE operatetime <= ? AND pastureid = ? GROUP BY pastureid, barid, operatetime";
    return Text("(SELECT c.barid, c.day, y.dm FROM ") + LatestOnOrBefore(penDays, UpToStop(kRecords)) +
           Text(" c JOIN (") + UpToStop(kRecords) +
           Text(") y ON y.pastureid = c.pastureid AND y.barid = c.barid AND y.day = c.at)");
}

Sql FormulaMilk() {
    // DISTINCT comes before the milk join: a pen with several lines of one formula on a day would
    // otherwise have its milk summed once per line.
    return Text("(SELECT s.tempid, s.day, SUM(m.product * m.cowsum) AS milk"
                " FROM (SELECT DISTINCT dp.tempid, d.fbarid AS barid, d.date AS day") +
           CountedLines() + Text(") s JOIN ") + CurrentMilkDate(LinePenDays()) +
           Text(" c ON c.barid = s.barid AND c.day = s.day"
                " JOIN barmilk m ON m.pastureid = c.pastureid AND m.barid = c.barid AND m.productdate = c.at"
                " GROUP BY s.tempid, s.day)");
}

Sql Leftovers() {
    return Ranged("(SELECT barid, remaindate AS day, SUM(remain) AS remain FROM barfeedremain"
                  " WHERE remaindate BETWEEN ? AND ? AND pastureid = ? GROUP BY barid, remaindate)");
}

}  // namespace reports
