#include "reports/efficiency_intake_handler.hpp"

#include "reports/pen_day_sql.hpp"
#include "reports/series_shapers.hpp"

namespace reports {

namespace {

// Per plan date: the dry matter delivered to pens whose current milk record
// (at the plan date) is of lactating cows, once per such record (the pen's
// dry matter of the day times its number of such records); beside it the
// milk of the lactating pens delivered on that date, once per pen, pen name
// and cow class of its lines. Both summed over the period. The current records
// and dry-matter contents are derived tables of the range's pen-days, joined
// by pen and day.
const Sql& MRSql() {
    static const Sql sql =
        Text("SELECT ROUND(IFNULL(SUM(t.dm), 0), 2) AS field1, ROUND(IFNULL(SUM(k.milk), 0), 2) AS field2, ") +
        Period() +
        Text(" AS `日期`"
             " FROM (SELECT a.day, SUM(a.dm * n.records) AS dm"
             " FROM (SELECT dp.mydate AS day, d.fbarid AS barid, SUM(d.actualweightminus * y.dm) AS dm"
             " FROM downloadedplan dp"
             " JOIN downloadplandtl2 d ON d.pastureid = dp.pastureid AND d.pid = dp.id AND d.type = 0"
             " LEFT JOIN ") +
        DryMatterAt(LinePenDays()) +
        Ranged(" y ON y.barid = d.fbarid AND y.day = d.date"
               " WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)"
               " GROUP BY dp.mydate, d.fbarid) a"
               " JOIN (SELECT c.barid, c.day, COUNT(*) AS records FROM ") +
        CurrentMilkDate(PlanPenDays()) +
        Text(" c JOIN barmilk m ON m.pastureid = c.pastureid AND m.barid = c.barid AND m.productdate = c.at"
             " AND m.bigcowclass = '泌乳牛' GROUP BY c.barid, c.day) n ON n.barid = a.barid AND n.day = a.day"
             " GROUP BY a.day) t") +
        Text(" LEFT JOIN (SELECT x.day, SUM(x.combos * km.milk) AS milk"
               " FROM (SELECT d.fbarid, d.date AS day,"
               " COUNT(DISTINCT IFNULL(d.fname, ''), IFNULL(d.cowclassid, -1)) AS combos") +
        CountedLines() +
        Text(" GROUP BY d.fbarid, d.date) x"
             " JOIN (SELECT c.barid, c.day, SUM(m.product * m.cowsum) AS milk FROM ") +
        CurrentMilkDate(LinePenDays()) +
        Text(" c JOIN barmilk m ON m.pastureid = c.pastureid AND m.barid = c.barid AND m.productdate = c.at"
             " AND m.bigcowclass = '泌乳牛' GROUP BY c.barid, c.day) km ON km.barid = x.fbarid AND km.day = x.day"
             " GROUP BY x.day) k ON k.day = t.day"
             " GROUP BY `日期`"
             " ORDER BY `日期`");
    return sql;
}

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
// date, summed over the period, in minutes. The span is taken per plan in a
// derived table: a correlated subquery inside SUM is refused under
// ONLY_FULL_GROUP_BY by some MariaDB releases.
constexpr std::string_view kHLSql =
    "SELECT {period} AS `日期`, IFNULL(ROUND(SUM(t.span) / 60, 2), 0) AS field1"
    " FROM (SELECT dp.mydate AS day,"
    " (SELECT UNIX_TIMESTAMP(MAX(e.intime)) FROM downloadplandtl1_exec e"
    " WHERE e.pastureid = dp.pastureid AND e.pid = dp.id AND e.date = dp.mydate)"
    " - UNIX_TIMESTAMP(dp.intime) AS span"
    " FROM downloadedplan dp"
    " WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1)) t"
    " GROUP BY `日期`"
    " ORDER BY `日期`";

}  // namespace

const Chart kFeedEffMR{MRSql().text, "t.day", MRSql().binds, getAccuracyV2};
const Chart kFeedEffSL{kSLSql, "t.day", kRangeBinds, getAccuracy, true};
const Chart kFeedEffHL{kHLSql, "t.day", kRangeBinds, getAccuracyV2, true};

void GetFeedEffMR(http::Context& c) { RunChart(c, kFeedEffMR); }
void GetFeedEffSL(http::Context& c) { RunChart(c, kFeedEffSL); }
void GetFeedEffHL(http::Context& c) { RunChart(c, kFeedEffHL); }

}  // namespace reports
