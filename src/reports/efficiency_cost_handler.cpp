#include "reports/efficiency_cost_handler.hpp"

#include "reports/series_shapers.hpp"

namespace reports {

namespace {

// Per formula and feeding day: head count, the milk of the formula's pens
// (each pen once, its current record at the day), delivered feed, leftover
// (once per line) and dry matter times delivered feed. Per period:
// Σmilk·Σdelivered / ((Σdelivered − Σleftover)·Σ(dry matter·delivered)) × 100,
// where the head counts of the day formula cancel; no head count gives 0.
constexpr std::string_view kZHSql =
    "SELECT {period} AS `日期`, MIN(t.name) AS `名称`,"
    " IFNULL(ROUND(CASE WHEN SUM(t.heads) > 0 THEN SUM(t.milk) * SUM(t.delivered)"
    " / ((SUM(t.delivered) - SUM(t.leftover)) * SUM(t.drymatter)) * 100 END, 2), 0) AS `准确率`"
    " FROM (SELECT dp.tempid, f.date AS day, MIN(dp.templetname) AS name,"
    " (SELECT SUM(h.ccount) FROM feedpdate h WHERE h.pastureid = dp.pastureid AND h.date = f.date"
    " AND h.ftid = dp.tempid) AS heads,"
    " (SELECT SUM(m.product * m.cowsum) FROM barmilk m WHERE m.pastureid = dp.pastureid"
    " AND m.barid IN (SELECT d2.fbarid FROM downloadedplan p2"
    " JOIN downloadplandtl2 d2 ON d2.pastureid = p2.pastureid AND d2.pid = p2.id AND d2.type = 0"
    " WHERE p2.mydate BETWEEN ? AND ? AND p2.pastureid = ? AND p2.lpplantype IN (0, 1, 2, 5)"
    " AND p2.tempid = dp.tempid AND d2.date = f.date)"
    " AND m.productdate = (SELECT MAX(m2.productdate) FROM barmilk m2"
    " WHERE m2.pastureid = m.pastureid AND m2.barid = m.barid AND m2.productdate <= f.date)) AS milk,"
    " SUM(d.actualweightminus) AS delivered,"
    " SUM(IFNULL((SELECT SUM(r.remain) FROM barfeedremain r"
    " WHERE r.pastureid = f.pastureid AND r.barid = f.barid AND r.remaindate = f.date), 0)) AS leftover,"
    " SUM(IFNULL((SELECT AVG(y.actweight) FROM ftdry y WHERE y.pastureid = f.pastureid AND y.barid = f.barid"
    " AND y.operatetime = (SELECT MAX(y2.operatetime) FROM ftdry y2"
    " WHERE y2.pastureid = f.pastureid AND y2.barid = f.barid AND y2.operatetime <= f.date)), 0)"
    " * d.actualweightminus) AS drymatter"
    " FROM downloadedplan dp"
    " JOIN downloadplandtl2 d ON d.pastureid = dp.pastureid AND d.pid = dp.id AND d.type = 0"
    " LEFT JOIN feedpdate f ON f.pastureid = dp.pastureid AND f.barid = d.fbarid AND f.date = dp.mydate"
    " WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)"
    " GROUP BY dp.pastureid, dp.tempid, f.date) t"
    " GROUP BY t.tempid, `日期`"
    " ORDER BY `名称`, t.tempid, `日期`";

// Per formula and feeding day: the mixed quantity of all the farm's plans of
// the formula that day (any plan type), the milk of the formula's pens, and
// the unit price of the formula version. The formula's name, id and version
// all come from the day's first line (its daily demand row of the lowest id,
// its plan). A premix line is priced at the premix's highest version of the
// day. Per period: Σ(mixed · price) / Σmilk; the name is that of the period's
// first line.
constexpr std::string_view kCBFTSql =
    "SELECT {period} AS `日期`, SUBSTRING(MIN(CONCAT(LPAD(u.firstline, 20, '0'), u.name)), 21) AS `名称`,"
    " IFNULL(ROUND(SUM(u.mixed * u.price) / SUM(u.milk), 2), 0) AS `准确率`"
    " FROM (SELECT t.tempid, t.day, t.firstline, g.ftname AS name,"
    " (SELECT SUM(m.product * m.cowsum) FROM barmilk m WHERE m.pastureid = t.farm"
    " AND m.barid IN (SELECT d2.fbarid FROM downloadedplan p2"
    " JOIN downloadplandtl2 d2 ON d2.pastureid = p2.pastureid AND d2.pid = p2.id AND d2.type = 0"
    " WHERE p2.mydate BETWEEN ? AND ? AND p2.pastureid = ? AND p2.lpplantype IN (0, 1, 2, 5)"
    " AND p2.tempid = t.tempid AND d2.date = t.day)"
    " AND m.productdate = (SELECT MAX(m2.productdate) FROM barmilk m2"
    " WHERE m2.pastureid = m.pastureid AND m2.barid = m.barid AND m2.productdate <= t.day)) AS milk,"
    " (SELECT SUM(e.actualweightminus) FROM downloadedplan p3"
    " JOIN downloadplandtl1_exec e ON e.pastureid = p3.pastureid AND e.pid = p3.id AND e.type = 0"
    " WHERE p3.pastureid = t.farm AND p3.mydate = t.day AND p3.tempid = t.tempid) AS mixed,"
    " (SELECT SUM(CASE WHEN z.preftid <> 0 THEN"
    " (SELECT SUM((SELECT fe.uprice FROM feed fe WHERE fe.pastureid = q.pastureid AND fe.id = q.fid) * q.fweight)"
    " / SUM(q.fweight) FROM ftdetaildate q WHERE q.pastureid = z.pastureid AND q.date = z.date"
    " AND q.ftid = z.preftid AND q.version = (SELECT MAX(q2.version) FROM ftdetaildate q2"
    " WHERE q2.pastureid = z.pastureid AND q2.date = z.date AND q2.ftid = z.preftid))"
    " ELSE (SELECT fe.uprice FROM feed fe WHERE fe.pastureid = z.pastureid AND fe.id = z.fid) END * z.fweight)"
    " / SUM(z.fweight) FROM ftdetaildate z"
    " WHERE z.pastureid = t.farm AND z.date = t.day AND z.ftid = g.ftid AND z.version = p.tversion) AS price"
    " FROM (SELECT dp.tempid, f.date AS day, f.pastureid AS farm, MIN(d.id) AS firstline"
    " FROM downloadedplan dp"
    " JOIN downloadplandtl2 d ON d.pastureid = dp.pastureid AND d.pid = dp.id AND d.type = 0"
    " JOIN feedpdate f ON f.pastureid = dp.pastureid AND f.barid = d.fbarid AND f.date = dp.mydate"
    " WHERE f.date BETWEEN ? AND ? AND f.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)"
    " GROUP BY dp.tempid, f.date, f.pastureid) t"
    " JOIN downloadplandtl2 l ON l.id = t.firstline"
    " JOIN downloadedplan p ON p.pastureid = l.pastureid AND p.id = l.pid"
    " JOIN feedpdate g ON g.pastureid = t.farm AND g.barid = l.fbarid AND g.date = t.day"
    " AND g.id = (SELECT MIN(g2.id) FROM feedpdate g2"
    " WHERE g2.pastureid = t.farm AND g2.barid = l.fbarid AND g2.date = t.day)) u"
    " GROUP BY u.tempid, `日期`"
    " ORDER BY `名称`, u.tempid, `日期`";

}  // namespace

const Chart kFeedEffZH{kZHSql, "t.day", kRangeTwiceBinds, getAccuracy, true};
const Chart kFeedEffCBFT{kCBFTSql, "u.day", kRangeTwiceBinds, getAccuracy, true};

void GetFeedEffZH(http::Context& c) { RunChart(c, kFeedEffZH); }
void GetFeedEffCBFT(http::Context& c) { RunChart(c, kFeedEffCBFT); }

}  // namespace reports
