#include "reports/chart_frame.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "boundary/request_boundary.hpp"
#include "core/console.hpp"
#include "core/reply_codes.hpp"
#include "db/db_error.hpp"
#include "db/session.hpp"
#include "db/statement_watch.hpp"
#include "reports/report_time_limit.hpp"
#include "reports/series_shapers.hpp"

namespace reports {

namespace {

// A failed chart statement with the database's error number, for the reply.
class ChartFailed : public boundary::StepFailed {
public:
    ChartFailed(std::string_view label, const std::string& text, unsigned number)
        : boundary::StepFailed(label, text), number_(number) {}
    unsigned Number() const { return number_; }

private:
    unsigned number_;
};

ChartRequest ReadChartRequest(boundary::Request& rq) {
    const boundary::JsonBody& p = rq.ParamMaps();
    return {rq.Body().Text("name"), p.Text("status"), p.Text("startTime"), p.Text("stopTime"),
            p.Text("pastureid")};
}

db::RowSet QueryChart(db::Session& session, const ChartQuery& q, std::string_view label) {
    db::Params params(q.values.begin(), q.values.end());
    try {
        return session.Query(ExecutedText(q), params);
    } catch (const db::DbError& err) {
        if (err.number() == db::kStatementTimedOut) throw ChartFailed(label, RangeTooLongText(), err.number());
        throw ChartFailed(label, err.what(), err.number());
    }
}

void PrintStatement(const std::string& sql) {
    std::string line = sql;
    line += '\n';
    core::WriteOut(line);
}

}  // namespace

// A chart statement stays prepared on its connection and runs over any range.
// MariaDB keeps a lateral plan (a grouped derived table materialised per outer
// row) chosen for the first range a prepared statement ran with, and for a long
// range after a short one that plan reads the range once per outer row. No chart
// needs it, so it is off for each of their runs.
std::string ExecutedText(const ChartQuery& q) {
    return "SET STATEMENT optimizer_switch='split_materialized=off' FOR " + q.sql;
}

ChartQuery BuildChartQuery(const Chart& chart, const ChartRequest& request) {
    Grouping grouping = GroupingOf(request.status);
    std::string key = PeriodKey(grouping, chart.periodColumn, WeekDayOffset(request.startTime));
    ChartQuery q;
    std::string_view sql = chart.sql;
    for (size_t at; (at = sql.find(kPeriodMarker)) != std::string_view::npos;) {
        q.sql.append(sql.substr(0, at));
        q.sql += key;
        sql.remove_prefix(at + kPeriodMarker.size());
    }
    q.sql.append(sql);
    for (Bind b : chart.binds) {
        switch (b) {
            case Bind::Period:
                if (grouping == Grouping::Week) q.values.push_back(request.startTime);
                break;
            case Bind::StartTime: q.values.push_back(request.startTime); break;
            case Bind::StopTime: q.values.push_back(request.stopTime); break;
            case Bind::PastureId: q.values.push_back(request.pastureid); break;
        }
    }
    return q;
}

nlohmann::ordered_json ErrorObject(unsigned number, std::string_view text) {
    std::string head = "Error " + std::to_string(number) + ": ";
    if (number != 0 && text.starts_with(head)) text.remove_prefix(head.size());
    return {{"Message", text}, {"Number", number}};
}

void RunChart(http::Context& c, const Chart& chart) {
    boundary::Handle(
        c,
        [&](boundary::Request& rq) {
            ChartRequest in = ReadChartRequest(rq);
            ChartQuery q = BuildChartQuery(chart, in);
            if (chart.printInWeek && GroupingOf(in.status) == Grouping::Week) PrintStatement(q.sql);
            std::string label = in.name + " :";
            LimitReportStatements(rq.Session());
            db::RowSet rows = rq.Step(label, [&] { return QueryChart(rq.Session(), q, label); });
            rq.AnswerRaw(200, core::SUCCESS, ReportMap(chart.shaper(rows), rows));
        },
        [](boundary::Request& rq, const boundary::StepFailed& f) {
            const auto* failed = dynamic_cast<const ChartFailed*>(&f);
            rq.reply().Response(500, core::ERROR, ErrorObject(failed ? failed->Number() : 0, f.what()));
        });
}

}  // namespace reports
