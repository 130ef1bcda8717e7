#include "reports/efficiency_intake_handler.hpp"

#include "reports/series_shapers.hpp"

namespace reports {

namespace {

// Per plan date: the dry matter delivered to pens whose current milk record
// (at the plan date) is of lactating cows, once per such record; beside it the
// milk of the lactating pens delivered on that date, once per pen, pen name
// and cow class of its lines. Both summed over the period.
constexpr std::string_view kMRSql =
    "SELECT ROUND(IFNULL(SUM(t.dm), 0), 2) AS field1, ROUND(IFNULL(SUM(k.milk), 0), 2) AS field2,"
    " {period} AS `日期`"
    " FROM (SELECT dp.mydate AS day,"
    " SUM(d.actualweightminus * (SELECT AVG(y.actweight) FROM ftdry y"
    " WHERE y.pastureid = d.pastureid AND y.barid = d.fbarid AND y.operatetime = (SELECT MAX(y2.operatetime)"
    " FROM ftdry y2 WHERE y2.pastureid = d.pastureid AND y2.barid = d.fbarid AND y2.operatetime <= d.date)))"
    " AS dm"
    " FROM downloadedplan dp"
    " JOIN downloadplandtl2 d ON d.pastureid = dp.pastureid AND d.pid = dp.id AND d.type = 0"
    " JOIN barmilk m ON m.pastureid = d.pastureid AND m.barid = d.fbarid AND m.bigcowclass = '泌乳牛'"
    " AND m.productdate = (SELECT MAX(m2.productdate) FROM barmilk m2"
    " WHERE m2.pastureid = d.pastureid AND m2.barid = d.fbarid AND m2.productdate <= dp.mydate)"
    " WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)"
    " GROUP BY dp.mydate) t"
    " LEFT JOIN (SELECT x.date AS day, SUM(x.combos * (SELECT SUM(m.product * m.cowsum) FROM barmilk m"
    " WHERE m.pastureid = x.pastureid AND m.barid = x.fbarid AND m.bigcowclass = '泌乳牛'"
    " AND m.productdate = (SELECT MAX(m2.productdate) FROM barmilk m2"
    " WHERE m2.pastureid = x.pastureid AND m2.barid = x.fbarid AND m2.productdate <= x.date))) AS milk"
    " FROM (SELECT d.pastureid, d.fbarid, d.date,"
    " COUNT(DISTINCT IFNULL(d.fname, ''), IFNULL(d.cowclassid, -1)) AS combos"
    " FROM downloadedplan dp"
    " JOIN downloadplandtl2 d ON d.pastureid = dp.pastureid AND d.pid = dp.id AND d.type = 0"
    " WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)"
    " GROUP BY d.pastureid, d.fbarid, d.date) x"
    " GROUP BY x.date) k ON k.day = t.day"
    " GROUP BY `日期`"
    " ORDER BY `日期`";

// Per pen and feeding day: delivered feed and the pen's leftover of that day;
// the rate is the period's leftover over its delivered feed. Lines into a pen
// without a daily demand row of the plan's date do not count.
constexpr std::string_view kSLSql =
    "SELECT t.barname AS `名称`, IFNULL(SUM(t.delivered), 0) AS `撒料量`, SUM(t.leftover) AS `剩料量`,"
    " IFNULL(ROUND(SUM(t.leftover) / SUM(t.delivered), 2), 0) AS `准确率`, {period} AS `日期`"
    " FROM (SELECT f.barname, f.date AS day, SUM(d.actualweightminus) AS delivered,"
    " IFNULL((SELECT SUM(r.remain) FROM barfeedremain r"
    " WHERE r.pastureid = f.pastureid AND r.barid = f.barid AND r.remaindate = f.date), 0) AS leftover"
    " FROM downloadedplan dp"
    " JOIN downloadplandtl2 d ON d.pastureid = dp.pastureid AND d.pid = dp.id AND d.type = 0"
    " JOIN feedpdate f ON f.pastureid = dp.pastureid AND f.barid = d.fbarid AND f.date = dp.mydate"
    " WHERE dp.mydate BETWEEN ? AND ? AND f.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)"
    " GROUP BY f.pastureid, f.barid, f.barname, f.date) t"
    " GROUP BY t.barname, `日期`"
    " ORDER BY t.barname, `日期`";

// Seconds from a plan's start to its last executed loading line of the plan's
// date, summed over the period, in minutes.
constexpr std::string_view kHLSql =
    "SELECT {period} AS `日期`,"
    " IFNULL(ROUND(SUM((SELECT UNIX_TIMESTAMP(MAX(e.intime)) FROM downloadplandtl1_exec e"
    " WHERE e.pastureid = dp.pastureid AND e.pid = dp.id AND e.date = dp.mydate)"
    " - UNIX_TIMESTAMP(dp.intime)) / 60, 2), 0) AS field1"
    " FROM downloadedplan dp"
    " WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1)"
    " GROUP BY `日期`"
    " ORDER BY `日期`";

}  // namespace

const Chart kFeedEffMR{kMRSql, "t.day", kRangeTwiceBinds, getAccuracyV2};
const Chart kFeedEffSL{kSLSql, "t.day", kRangeBinds, getAccuracy, true};
const Chart kFeedEffHL{kHLSql, "dp.mydate", kRangeBinds, getAccuracyV2, true};

void GetFeedEffMR(http::Context& c) { RunChart(c, kFeedEffMR); }
void GetFeedEffSL(http::Context& c) { RunChart(c, kFeedEffSL); }
void GetFeedEffHL(http::Context& c) { RunChart(c, kFeedEffHL); }

}  // namespace reports
