#include "reports/efficiency_cost_handler.hpp"

#include "reports/pen_day_sql.hpp"
#include "reports/series_shapers.hpp"

namespace reports {

namespace {

// Per formula and feeding day, each figure from a derived table computed once
// for the range: delivered feed, leftover (once per line) and dry matter times
// delivered feed from the lines; the head count from the daily demand rows;
// the milk of the formula's pens (each pen once, its current records at the
// day). Per period:
// Σmilk·Σdelivered / ((Σdelivered − Σleftover)·Σ(dry matter·delivered)) × 100,
// where the head counts of the day formula cancel; no head count gives 0.
// Lines into pens without a daily demand row form a row without a day.
const Sql& ZHSql() {
    static const Sql sql =
        Text("SELECT ") + Period() +
        Text(" AS `日期`, MIN(l.name) AS `名称`,"
             " IFNULL(ROUND(CASE WHEN SUM(h.heads) > 0 THEN SUM(k.milk) * SUM(l.delivered)"
             " / ((SUM(l.delivered) - SUM(l.leftover)) * SUM(l.drymatter)) * 100 END, 2), 0) AS `准确率`"
             " FROM (SELECT dp.tempid, f.date AS day, MIN(dp.templetname) AS name,"
             " SUM(d.actualweightminus) AS delivered,"
             " SUM(IFNULL(r.remain, 0)) AS leftover, SUM(IFNULL(y.dm, 0) * d.actualweightminus) AS drymatter"
             " FROM downloadedplan dp"
             " JOIN downloadplandtl2 d ON d.pastureid = dp.pastureid AND d.pid = dp.id AND d.type = 0"
             " LEFT JOIN feedpdate f ON f.pastureid = dp.pastureid AND f.barid = d.fbarid AND f.date = dp.mydate"
             " LEFT JOIN ") +
        Leftovers() + Text(" r ON r.barid = f.barid AND r.day = f.date LEFT JOIN ") + DryMatterAt(DemandPenDays()) +
        Ranged(" y ON y.barid = f.barid AND y.day = f.date"
               " WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)"
               " GROUP BY dp.tempid, f.date) l") +
        Ranged(" LEFT JOIN (SELECT ftid, date AS day, SUM(ccount) AS heads FROM feedpdate"
               " WHERE date BETWEEN ? AND ? AND pastureid = ? GROUP BY ftid, date) h"
               " ON h.ftid = l.tempid AND h.day = l.day LEFT JOIN ") +
        FormulaMilk() +
        Text(" k ON k.tempid = l.tempid AND k.day = l.day"
             " GROUP BY l.tempid, `日期`"
             " ORDER BY `名称`, l.tempid, `日期`");
    return sql;
}

// (ftid, day, version, price): the unit price of every formula version on
// every day of the range; a premix line is priced at the premix's highest
// version of the day. Two ranges.
Sql FormulaPrices() {
    return Ranged("(SELECT z.ftid, z.date AS day, z.version,"
                  " SUM(IF(z.preftid <> 0, pm.price, fe.uprice) * z.fweight) / SUM(z.fweight) AS price"
                  " FROM ftdetaildate z"
                  " LEFT JOIN feed fe ON fe.pastureid = z.pastureid AND fe.id = z.fid"
                  " LEFT JOIN (SELECT q.ftid, q.date, SUM(qf.uprice * q.fweight) / SUM(q.fweight) AS price"
                  " FROM (SELECT pastureid, date, ftid, MAX(version) AS version FROM ftdetaildate"
                  " WHERE date BETWEEN ? AND ? AND pastureid = ? GROUP BY pastureid, date, ftid) qv"
                  " JOIN ftdetaildate q ON q.pastureid = qv.pastureid AND q.date = qv.date AND q.ftid = qv.ftid"
                  " AND q.version = qv.version"
                  " LEFT JOIN feed qf ON qf.pastureid = q.pastureid AND qf.id = q.fid"
                  " GROUP BY q.ftid, q.date) pm ON pm.ftid = z.preftid AND pm.date = z.date") +
           Ranged(" WHERE z.date BETWEEN ? AND ? AND z.pastureid = ?"
                  " GROUP BY z.ftid, z.date, z.version)");
}

// Per formula and feeding day: the mixed quantity of all the farm's plans of
// the formula that day (any plan type), the milk of the formula's pens, and
// the unit price of the formula version. The formula's name, id and version
// all come from the day's first line (its daily demand row of the lowest id,
// its plan). Per period: Σ(mixed · price) / Σmilk; the name is that of the
// period's first line. Every lookup but that first demand row is a derived
// table joined by formula and day, so nothing is worked out per line; the
// demand row is one index lookup per formula and day, not a grouped table of
// the range: MariaDB may materialise such a table per outer row (a lateral
// plan), and a prepared statement first run over a short range keeps that
// plan for a long one, where it costs the range once per formula and day.
const Sql& CBFTSql() {
    static const Sql sql =
        Text("SELECT ") + Period() +
        Ranged(" AS `日期`, SUBSTRING(MIN(CONCAT(LPAD(t.firstline, 20, '0'), g.ftname)), 21) AS `名称`,"
               " IFNULL(ROUND(SUM(x.mixed * v.price) / SUM(k.milk), 2), 0) AS `准确率`"
               " FROM (SELECT dp.tempid, f.date AS day, f.pastureid AS farm, MIN(d.id) AS firstline"
               " FROM downloadedplan dp"
               " JOIN downloadplandtl2 d ON d.pastureid = dp.pastureid AND d.pid = dp.id AND d.type = 0"
               " JOIN feedpdate f ON f.pastureid = dp.pastureid AND f.barid = d.fbarid AND f.date = dp.mydate"
               " WHERE f.date BETWEEN ? AND ? AND f.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)"
               " GROUP BY dp.tempid, f.date, f.pastureid) t"
               " JOIN downloadplandtl2 l ON l.id = t.firstline"
               " JOIN downloadedplan p ON p.pastureid = l.pastureid AND p.id = l.pid"
               " JOIN feedpdate g ON g.pastureid = t.farm AND g.date = t.day"
               " AND g.id = (SELECT MIN(gf.id) FROM feedpdate gf"
               " WHERE gf.pastureid = t.farm AND gf.barid = l.fbarid AND gf.date = t.day)"
               " LEFT JOIN ") +
        FormulaMilk() +
        Ranged(" k ON k.tempid = t.tempid AND k.day = t.day"
               " LEFT JOIN (SELECT p3.tempid, p3.mydate AS day, SUM(e.actualweightminus) AS mixed"
               " FROM downloadedplan p3"
               " JOIN downloadplandtl1_exec e ON e.pastureid = p3.pastureid AND e.pid = p3.id AND e.type = 0"
               " WHERE p3.mydate BETWEEN ? AND ? AND p3.pastureid = ? GROUP BY p3.tempid, p3.mydate) x"
               " ON x.tempid = t.tempid AND x.day = t.day LEFT JOIN ") +
        FormulaPrices() +
        Text(" v ON v.ftid = g.ftid AND v.day = t.day AND v.version = p.tversion"
             " GROUP BY t.tempid, `日期`"
             " ORDER BY `名称`, t.tempid, `日期`");
    return sql;
}

}  // namespace

const Chart kFeedEffZH{ZHSql().text, "l.day", ZHSql().binds, getAccuracy, true};
const Chart kFeedEffCBFT{CBFTSql().text, "t.day", CBFTSql().binds, getAccuracy, true};

void GetFeedEffZH(http::Context& c) { RunChart(c, kFeedEffZH); }
void GetFeedEffCBFT(http::Context& c) { RunChart(c, kFeedEffCBFT); }

}  // namespace reports
