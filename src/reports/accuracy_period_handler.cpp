#include "reports/accuracy_period_handler.hpp"

#include "reports/series_shapers.hpp"

namespace reports {

namespace {

// One row per plan: its own totals, its line counts and the weight of its
// cancelled executions (deviation ratio 3 or more, 30 kg reached). The plan
// totals count also for a plan without lines.
constexpr std::string_view kJHSql =
    "SELECT t.`日期`, SUM(t.`计划取消重量`) AS `计划取消重量`,"
    " ROUND((SUM(t.`实际量`) - SUM(t.`计划取消重量`)) * 100 / SUM(t.`理论量`), 2) AS field3,"
    " IFNULL(ROUND(IF(SUM(t.`理论量`) > SUM(t.`实际量`), SUM(t.`实际量`) / SUM(t.`理论量`),"
    " SUM(t.`理论量`) / SUM(t.`实际量`)) * 100, 2), 0) AS field1,"
    " SUM(t.`理论量`) AS `理论量`, SUM(t.`实际量`) AS `实际量`, SUM(t.`计划数`) AS `计划数`,"
    " SUM(t.`正确数`) AS `正确数`,"
    " IFNULL(ROUND(SUM(t.`正确数`) * 100 / SUM(t.`计划数`), 2), 0) AS field2"
    " FROM (SELECT"
    " (SELECT IFNULL(SUM(e.actualweightminus), 0) FROM downloadplandtl1_exec e"
    " WHERE e.pastureid = dp.pastureid AND e.pid = dp.id AND e.type = 0"
    " AND ABS(e.actualweightminus - e.lweight) / e.lweight >= 3"
    " AND (e.lweight >= 30 OR e.actualweightminus >= 30)) AS `计划取消重量`,"
    " {period} AS `日期`, dp.lweight AS `理论量`, IFNULL(dp.iweight, 0) AS `实际量`,"
    " (SELECT COUNT(*) FROM downloadplandtl1 l WHERE l.pastureid = dp.pastureid AND l.pid = dp.id AND l.type = 0)"
    " AS `计划数`,"
    " (SELECT SUM(CASE WHEN ABS(l.actualweightminus - l.lweight) <= l.feedallowratio AND l.actualweightminus <> 0"
    " THEN 1 ELSE 0 END) FROM downloadplandtl1 l"
    " WHERE l.pastureid = dp.pastureid AND l.pid = dp.id AND l.type = 0) AS `正确数`"
    " FROM downloadedplan dp"
    " WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)) t"
    " GROUP BY t.`日期`"
    " ORDER BY t.`日期`";

// One row per plan from its executions: automatic (button 1) and manual
// (button 2 or 3) loadings apart; an actual weight of 0 or less adds nothing.
constexpr std::string_view kHLSql =
    "SELECT t.`日期`, SUM(t.`自动次数`) AS field1,"
    " IFNULL(SUM(t.`实际自动`), 0) AS `实际自动`, IFNULL(SUM(t.`理论自动`), 0) AS `理论自动`,"
    " SUM(t.`手动次数`) AS field2, SUM(t.`实际手动`) AS `实际手动`, SUM(t.`理论手动`) AS `理论手动`,"
    " IFNULL(ROUND(IF(SUM(t.`理论自动`) > SUM(t.`实际自动`), SUM(t.`实际自动`) / SUM(t.`理论自动`),"
    " SUM(t.`理论自动`) / SUM(t.`实际自动`)) * 100, 2), 0) AS field3,"
    " IFNULL(ROUND(IF(SUM(t.`理论手动`) > SUM(t.`实际手动`), SUM(t.`实际手动`) / SUM(t.`理论手动`),"
    " SUM(t.`理论手动`) / SUM(t.`实际手动`)) * 100, 2), 0) AS field4"
    " FROM (SELECT {period} AS `日期`,"
    " SUM(CASE WHEN e.buttontype = 1 AND e.actualweightminus > 0 THEN e.actualweightminus END) AS `实际自动`,"
    " SUM(CASE WHEN e.buttontype = 1 THEN e.lweight END) AS `理论自动`,"
    " COUNT(CASE WHEN e.buttontype = 1 THEN 1 END) AS `自动次数`,"
    " SUM(CASE WHEN e.buttontype IN (2, 3) AND e.actualweightminus > 0 THEN e.actualweightminus END) AS `实际手动`,"
    " SUM(CASE WHEN e.buttontype IN (2, 3) THEN e.lweight END) AS `理论手动`,"
    " COUNT(CASE WHEN e.buttontype IN (2, 3) THEN 1 END) AS `手动次数`"
    " FROM downloadedplan dp"
    " JOIN downloadplandtl1_exec e ON e.pastureid = dp.pastureid AND e.pid = dp.id AND e.type = 0"
    " WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)"
    " GROUP BY dp.id, `日期`) t"
    " GROUP BY t.`日期`"
    " ORDER BY t.`日期`";

// Cancelled executions: deviation ratio above 3 and 30 kg reached. Every
// period with a plan has its row; the feed name shown is the first by name.
constexpr std::string_view kQXSql =
    "SELECT MIN(e.fname) AS `名称`, {period} AS `日期`, COUNT(e.id) AS field1"
    " FROM downloadedplan dp"
    " LEFT JOIN downloadplandtl1_exec e ON e.pastureid = dp.pastureid AND e.pid = dp.id AND e.type = 0"
    " AND ABS(e.actualweightminus - e.lweight) / e.lweight > 3"
    " AND (e.lweight >= 30 OR e.actualweightminus >= 30)"
    " WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)"
    " GROUP BY `日期`"
    " ORDER BY `日期`";

}  // namespace

const Chart kAccuracyAllJH{kJHSql, "dp.mydate", kRangeBinds, getAccuracyV2};
const Chart kAccuracyAllHL{kHLSql, "dp.mydate", kRangeBinds, getAccuracyV2};
const Chart kAccuracyAllQX{kQXSql, "dp.mydate", kRangeBinds, getAccuracyV2};

void GetAccuracyAllJH(http::Context& c) { RunChart(c, kAccuracyAllJH); }
void GetAccuracyAllHL(http::Context& c) { RunChart(c, kAccuracyAllHL); }
void GetAccuracyAllQX(http::Context& c) { RunChart(c, kAccuracyAllQX); }

}  // namespace reports
