// Helper of bench/charts/scale: times every chart statement, as the endpoint
// builds it, over the scale farm (bench/charts/scale_farm.sql) for a week, a
// month, a quarter and a year in each grouping, and the statements of the
// accuracy summary, the process analysis and a named report over the same
// ranges. Each run prepares the statement afresh on one connection, executes
// it and fetches every row; a run past the cap is stopped by the database
// (max_statement_time) and shown as ">cap". Then each chart as the server
// keeps it: prepared once, run month, year, month, year, every time shown.
//
//   bench_chart_scale [RUNS [CAP_SECONDS [NAME]]]   prints one line per statement (or the one NAME) and range
//   bench_chart_scale sql CHART STATUS START STOP   prints the chart's statement with its values written in
// Connection from TMR_BENCH_DB_HOST ("host:port"), _USER, _PASSWORD, _NAME.
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "reports/accuracy_period_handler.hpp"
#include "reports/accuracy_series_handler.hpp"
#include "reports/chart_frame.hpp"
#include "reports/efficiency_cost_handler.hpp"
#include "reports/efficiency_intake_handler.hpp"
#include "reports/summary_statements.hpp"
#include "support/bench_client.hpp"

namespace {

struct Range {
    const char* name;
    const char* start;
    const char* stop;
};

constexpr Range kRanges[] = {{"week", "2023-03-06", "2023-03-12"},
                             {"month", "2023-03-01", "2023-03-31"},
                             {"quarter", "2023-01-01", "2023-03-31"},
                             {"year", "2023-01-01", "2023-12-31"}};

struct Named {
    const char* name;
    const reports::Chart* chart;
};

const Named kCharts[] = {
    {"feedEffMR", &reports::kFeedEffMR},         {"feedEffSL", &reports::kFeedEffSL},
    {"feedEffHL", &reports::kFeedEffHL},         {"feedEffZH", &reports::kFeedEffZH},
    {"feedEffCBFT", &reports::kFeedEffCBFT},     {"accuracyAllFT", &reports::kAccuracyAllFT},
    {"accuracyAllNQ", &reports::kAccuracyAllNQ}, {"accuracyAllCC", &reports::kAccuracyAllCC},
    {"accuracyAllLS", &reports::kAccuracyAllLS}, {"accuracyAllJH", &reports::kAccuracyAllJH},
    {"accuracyAllHL", &reports::kAccuracyAllHL}, {"accuracyAllQX", &reports::kAccuracyAllQX}};

// The texts of the summaries, the process analyses and the named reports are
// data of the farm's database; these stand for them: per feed, per feed and
// day, and the executed lines of two mixers in time order.
constexpr const char* kSummarySql =
    "SELECT e.fname, SUM(e.lweight) AS lweight, SUM(e.actualweightminus) AS actualweightminus,"
    " ROUND(IF(SUM(e.lweight) > SUM(e.actualweightminus), SUM(e.actualweightminus) / SUM(e.lweight),"
    " SUM(e.lweight) / SUM(e.actualweightminus)) * 100, 2) AS accuracy"
    " FROM downloadedplan dp JOIN downloadplandtl1_exec e ON e.pastureid = dp.pastureid AND e.pid = dp.id"
    " AND e.type = 0 WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? AND dp.lpplantype IN (0, 1, 2, 5)"
    " GROUP BY e.fname ORDER BY e.fname";
constexpr const char* kSummaryDateSql =
    "SELECT dp.mydate, e.fname, SUM(e.lweight) AS lweight, SUM(e.actualweightminus) AS actualweightminus"
    " FROM downloadedplan dp JOIN downloadplandtl1_exec e ON e.pastureid = dp.pastureid AND e.pid = dp.id"
    " AND e.type = 0 WHERE dp.mydate BETWEEN ? AND ? AND dp.pastureid = ? GROUP BY dp.mydate, e.fname"
    " ORDER BY dp.mydate, e.fname";
constexpr const char* kProcessSql =
    "SELECT d.tmrtname, d.projname, d.intime, e.fname, e.lweight, e.actualweightminus, e.intime AS loaded"
    " FROM downloadedplan d JOIN downloadplandtl1_exec e ON e.pastureid = d.pastureid AND e.pid = d.id"
    " WHERE d.mydate BETWEEN ? AND ? AND d.pastureid = ?";

struct Timed {
    double seconds = 0;
    long rows = 0;
    bool capped = false;
    std::string error;
};

// Binds `values` as texts and runs the prepared `stmt`, fetching every row.
Timed Execute(MYSQL* m, MYSQL_STMT* stmt, const std::vector<std::string>& values) {
    Timed t;
    auto start = std::chrono::steady_clock::now();
    std::vector<unsigned long> lengths(values.size());
    std::vector<MYSQL_BIND> pb(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        lengths[i] = values[i].size();
        pb[i].buffer_type = MYSQL_TYPE_STRING;
        pb[i].buffer = const_cast<char*>(values[i].data());
        pb[i].buffer_length = lengths[i];
        pb[i].length = &lengths[i];
    }
    int rc = 0;
    if (mysql_stmt_bind_param(stmt, pb.data()) || mysql_stmt_execute(stmt)) {
        rc = 1;
    } else {
        while ((rc = mysql_stmt_fetch(stmt)) == 0 || rc == MYSQL_DATA_TRUNCATED) ++t.rows;
    }
    if (rc == 1) {
        t.capped = mysql_stmt_errno(stmt) == 1969 || mysql_errno(m) == 1969;
        t.error = mysql_stmt_error(stmt);
    }
    mysql_stmt_free_result(stmt);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return t;
}

// A statement prepared afresh, run once and closed.
Timed RunOnce(MYSQL* m, const std::string& sql, const std::vector<std::string>& values) {
    auto start = std::chrono::steady_clock::now();
    MYSQL_STMT* stmt = mysql_stmt_init(m);
    Timed t;
    if (mysql_stmt_prepare(stmt, sql.data(), sql.size())) {
        t.capped = mysql_stmt_errno(stmt) == 1969 || mysql_errno(m) == 1969;
        t.error = mysql_stmt_error(stmt);
    } else {
        t = Execute(m, stmt, values);
    }
    mysql_stmt_close(stmt);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return t;
}

// The best of `runs`; a capped or failed run ends the series.
Timed Best(MYSQL* m, const std::string& sql, const std::vector<std::string>& values, int runs) {
    Timed best;
    for (int i = 0; i < runs; ++i) {
        Timed t = RunOnce(m, sql, values);
        if (!t.error.empty()) return t;
        if (i == 0 || t.seconds < best.seconds) best = t;
    }
    return best;
}

std::string Cell(const Timed& t, double cap) {
    char buf[64];
    if (t.capped) std::snprintf(buf, sizeof buf, ">%.0f s", cap);
    else if (!t.error.empty()) std::snprintf(buf, sizeof buf, "error");
    else std::snprintf(buf, sizeof buf, "%.3f s", t.seconds);
    return buf;
}

void Line(MYSQL* m, const char* name, const char* grouping,
          const std::function<std::pair<std::string, std::vector<std::string>>(const Range&)>& build, int runs,
          double cap) {
    std::vector<Timed> cells;
    for (const Range& r : kRanges) {
        auto [sql, values] = build(r);
        cells.push_back(Best(m, sql, values, runs));
    }
    std::printf("%-15s %-6s", name, grouping);
    for (const Timed& t : cells) std::printf(" %10s", Cell(t, cap).c_str());
    const Timed& month = cells[1];
    const Timed& year = cells[3];
    if (month.error.empty() && year.error.empty() && month.seconds > 0)
        std::printf(" %8.1f", year.seconds / month.seconds);
    else
        std::printf(" %8s", "-");
    std::printf(" %7ld", year.rows);
    for (const Timed& t : cells)
        if (!t.error.empty() && !t.capped) std::printf("  [%s]", t.error.c_str());
    std::printf("\n");
    std::fflush(stdout);
}

// A chart as the server runs it: its statement prepared once on one connection
// and kept, then run as a user asks: a month, a year, a month, a year (month
// grouping), each time printed.
void KeptSequence(MYSQL* m, const Named& c, double cap) {
    const Range* order[] = {&kRanges[1], &kRanges[3], &kRanges[1], &kRanges[3]};
    reports::ChartQuery first = reports::BuildChartQuery(*c.chart, {"bench", "2", order[0]->start, order[0]->stop, "1"});
    std::string sql = reports::ExecutedText(first);
    MYSQL_STMT* stmt = mysql_stmt_init(m);
    std::printf("%-15s %-6s", c.name, "month");
    if (mysql_stmt_prepare(stmt, sql.data(), sql.size())) {
        std::printf("  [%s]\n", mysql_stmt_error(stmt));
    } else {
        for (const Range* r : order) {
            reports::ChartQuery q = reports::BuildChartQuery(*c.chart, {"bench", "2", r->start, r->stop, "1"});
            Timed t = Execute(m, stmt, q.values);
            std::printf(" %10s", Cell(t, cap).c_str());
            if (!t.error.empty() && !t.capped) std::printf("  [%s]", t.error.c_str());
        }
        std::printf("\n");
    }
    mysql_stmt_close(stmt);
    std::fflush(stdout);
}

}  // namespace

// The final statement of a chart with its values as quoted literals, for EXPLAIN.
void PrintSql(char** argv) {
    for (const Named& c : kCharts) {
        if (std::string(c.name) != argv[2]) continue;
        reports::ChartQuery q = reports::BuildChartQuery(*c.chart, {"bench", argv[3], argv[4], argv[5], "1"});
        size_t v = 0;
        for (char ch : q.sql) {
            if (ch == '?') std::printf("'%s'", q.values.at(v++).c_str());
            else std::putchar(ch);
        }
        std::printf("\n");
    }
}

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "sql") {
        PrintSql(argv);
        return 0;
    }
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    double cap = argc > 2 ? std::atof(argv[2]) : 30;
    std::string only = argc > 3 ? argv[3] : "";
    auto wanted = [&only](const char* name) { return only.empty() || only == name; };
    try {
        MYSQL* m = bench::Open(bench::Settings("127.0.0.1:3414"));
        bench::Run(m, "SET SESSION max_statement_time = " + std::to_string(cap));
        std::printf("%-15s %-6s %10s %10s %10s %10s %8s %7s\n", "statement", "group", "week", "month", "quarter", "year",
                    "yr/mo", "rows/yr");
        for (const Named& c : kCharts) {
            if (!wanted(c.name)) continue;
            for (const char* status : {"0", "1", "2"}) {
                const char* grouping = status[0] == '0' ? "day" : status[0] == '1' ? "week" : "month";
                Line(m, c.name, grouping, [&](const Range& r) {
                    reports::ChartQuery q = reports::BuildChartQuery(*c.chart, {"bench", status, r.start, r.stop, "1"});
                    return std::make_pair(q.sql, q.values);
                }, runs, cap);
            }
        }
        auto plain = [](const char* sql) {
            return [sql](const Range& r) {
                return std::make_pair(std::string(sql), std::vector<std::string>{r.start, r.stop, "1"});
            };
        };
        if (wanted("summary")) Line(m, "summary", "-", plain(kSummarySql), runs, cap);
        if (wanted("summaryDate")) Line(m, "summaryDate", "-", plain(kSummaryDateSql), runs, cap);
        if (wanted("processAnalysis"))
            Line(m, "processAnalysis", "-", [](const Range& r) {
                return std::make_pair(reports::ProcessAnalysisSql(kProcessSql, 2),
                                      std::vector<std::string>{r.start, r.stop, "1", "TMR1", "TMR2"});
            }, runs, cap);
        std::printf("\nkept prepared on one connection, in this order:\n%-15s %-6s %10s %10s %10s %10s\n",
                    "statement", "group", "month", "year", "month", "year");
        for (const Named& c : kCharts)
            if (wanted(c.name)) KeptSequence(m, c, cap);
        mysql_close(m);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_chart_scale: %s\n", e.what());
        return 1;
    }
    return 0;
}
