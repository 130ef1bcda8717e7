#include "reports/accuracy_series_handler.hpp"

#include "reports/chart_frame.hpp"
#include "reports/series_shapers.hpp"

namespace reports {

namespace {

// Accuracy of a planned sum P and an actual sum A: the smaller over the
// larger, in per cent to 2 decimals; 0/0 gives NULL.
constexpr std::string_view kFTSql =
    "SELECT {period} AS `日期`, dp.templetname AS `名称`,"
    " SUM(e.lweight) AS `理论量`,"
    " IFNULL(SUM(e.actualweightminus), 0) AS `实际量`,"
    " ROUND(IF(SUM(e.lweight) > SUM(e.actualweightminus), SUM(e.actualweightminus) / SUM(e.lweight),"
    " SUM(e.lweight) / SUM(e.actualweightminus)) * 100, 2) AS `准确率`,"
    " COUNT(*) AS `添加饲料次数`,"
    " SUM(CASE WHEN ABS(e.actualweightminus - e.lweight) <= e.feedallowratio THEN 1 ELSE 0 END) AS `添加正确数`,"
    " IFNULL(SUM(CASE WHEN ABS(e.actualweightminus - e.lweight) <= e.feedallowratio THEN 1 ELSE 0 END) / COUNT(*), 0)"
    " AS `正确率`"
    " FROM downloadedplan dp"
    " JOIN downloadplandtl1_exec e ON e.pastureid = dp.pastureid AND e.pid = dp.id AND e.type = 0"
    " WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)"
    " GROUP BY dp.templetname, `日期`"
    " ORDER BY dp.templetname, `日期`";

// The class of the current milk record of the line's pen at the line's date
// (the latest record on or before it; of two on that date the later entered).
constexpr std::string_view kNQSql =
    "SELECT t.`名称`, t.`日期`, SUM(t.lweight) AS `理论量`, SUM(t.actualweightminus) AS `实际量`,"
    " ROUND(IF(SUM(t.lweight) > SUM(t.actualweightminus), SUM(t.actualweightminus) / SUM(t.lweight),"
    " SUM(t.lweight) / SUM(t.actualweightminus)) * 100, 2) AS `准确率`"
    " FROM (SELECT {period} AS `日期`,"
    " IFNULL((SELECT m.cowclass FROM barmilk m WHERE m.pastureid = d.pastureid AND m.barid = d.fbarid"
    " AND m.productdate <= d.date ORDER BY m.productdate DESC, m.id DESC LIMIT 1), '无类别') AS `名称`,"
    " d.lweight, d.actualweightminus"
    " FROM downloadedplan dp"
    " JOIN downloadplandtl2 d ON d.pastureid = dp.pastureid AND d.pid = dp.id AND d.type = 0"
    " WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)) t"
    " GROUP BY t.`名称`, t.`日期`"
    " ORDER BY t.`名称`, t.`日期`";

constexpr std::string_view kCCSql =
    "SELECT dp.projname AS `名称`, {period} AS `日期`,"
    " SUM(e.lweight) AS `理论量`, SUM(e.actualweightminus) AS `实际量`,"
    " ROUND(IF(SUM(e.lweight) > SUM(e.actualweightminus), SUM(e.actualweightminus) / SUM(e.lweight),"
    " SUM(e.lweight) / SUM(e.actualweightminus)) * 100, 2) AS `准确率`"
    " FROM downloadedplan dp"
    " JOIN downloadplandtl1_exec e ON e.pastureid = dp.pastureid AND e.pid = dp.id AND e.type = 0"
    " WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)"
    " GROUP BY dp.projname, `日期`"
    " ORDER BY dp.projname, `日期`";

// The time shown is the earliest delivery end of the group. Pen and shift
// break ties of the order text ("A1" shift 2 and "A" shift 12), so that each
// series arrives in one run.
constexpr std::string_view kLSSql =
    "SELECT CONCAT(d.fname, '-', dp.times, '班') AS `名称`, d.fname AS fname, {period} AS `日期`,"
    " IFNULL(DATE_FORMAT(MIN(d.intime), '%H.%i'), '') AS `准确率`"
    " FROM downloadedplan dp"
    " JOIN downloadplandtl2 d ON d.pastureid = dp.pastureid AND d.pid = dp.id AND d.type = 0"
    " WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)"
    " GROUP BY dp.times, `日期`, d.fname"
    " ORDER BY CONCAT(d.fname, dp.times), d.fname, dp.times, `日期`";

}  // namespace

const Chart kAccuracyAllFT{kFTSql, "dp.mydate", kRangeBinds, getAccuracy};
const Chart kAccuracyAllNQ{kNQSql, "dp.mydate", kRangeBinds, getAccuracy};
const Chart kAccuracyAllCC{kCCSql, "dp.mydate", kRangeBinds, getAccuracy};
const Chart kAccuracyAllLS{kLSSql, "dp.mydate", kRangeBinds, getAccuracy};

void GetAccuracyAllFT(http::Context& c) { RunChart(c, kAccuracyAllFT); }
void GetAccuracyAllNQ(http::Context& c) { RunChart(c, kAccuracyAllNQ); }
void GetAccuracyAllCC(http::Context& c) { RunChart(c, kAccuracyAllCC); }
void GetAccuracyAllLS(http::Context& c) { RunChart(c, kAccuracyAllLS); }

}  // namespace reports
