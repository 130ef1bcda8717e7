#include "reports/report_form_handler.hpp"

#include <exception>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "boundary/param_log.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "db/session.hpp"
#include "db/unit_of_work.hpp"
#include "http/context.hpp"
#include "reports/grid_shapers.hpp"
#include "reports/nutrition_shapers.hpp"
#include "reports/report_dispatch.hpp"
#include "reports/report_rows.hpp"
#include "reports/report_time_limit.hpp"
#include "reports/series_shapers.hpp"
#include "restful/statement_lookup.hpp"

namespace reports {

namespace {

using Json = nlohmann::ordered_json;

// The statements of one report: one transaction, one parameter map, one user.
struct ReportSession {
    db::Session& tx;
    const nlohmann::json& parammaps;
    const std::string& username;

    restful::NamedSql Find(const std::string& name) const { return restful::GetSqlByNameDBT(name, tx); }
    db::RowSet Run(const restful::NamedSql& found) const {
        return tx.Query(found.sql, boundary::ParamsByName(found.params, parammaps, username));
    }
    // A name without an enabled statement runs the empty text, which the
    // database refuses: such a report fails.
    db::RowSet Required(const std::string& name) const { return Run(Find(name)); }

    // A companion whose failure the report lets pass as "nothing": nullopt
    // when it is missing or fails, unless the failure ended the transaction.
    std::optional<db::RowSet> Optional(const std::string& name) const {
        std::optional<db::RowSet> rows;
        db::Tolerate([&] {
            restful::NamedSql found = Find(name);
            if (!found.sql.empty()) rows = Run(found);
        });
        return rows;
    }
};

// The texts of one column, in row order; a row without a text there is skipped.
std::vector<std::string> FeedOrder(const db::RowSet& rows, std::string_view column) {
    std::vector<std::string> out;
    for (size_t r = 0; r < rows.size(); ++r) {
        const db::Value& v = rows.Cell(r, column);
        if (v.kind() == db::Value::Kind::Text) out.push_back(v.AsText());
    }
    return out;
}

// The process curve, completed by the scale's weight curve when there is one.
Json ProcessCurve(const db::RowSet& rows, const ReportSession& s) {
    Json list = getAccuracyV3(rows);
    std::optional<db::RowSet> weights = s.Optional("getweightjson");
    if (!weights || weights->empty()) return list;
    Json curve = GetprocessAnalysisTB(&weights->Cell(0, "weightjson"), rows);
    list["data1"] = std::move(curve["WTime"]);
    list["data2"] = std::move(curve["data2"]);
    list["data3"] = std::move(curve["realWandT"]);
    list["data5"] = std::move(curve["data5"]);
    return list;
}

}  // namespace

Json praseReportform(const std::string& name, const nlohmann::json& parammaps, db::Session& tx,
                     const std::string& username, const std::string& checked, int64_t /*offset*/,
                     int64_t /*pagecount*/) {
    const ReportSession s{tx, parammaps, username};
    db::RowSet rows = s.Required(name);

    // getFeednameSort is required of every report, but a failure of
    // getFeednameSort2 is the one reported when both fail.
    std::vector<std::string> feedOrder;
    std::exception_ptr sortFailed;
    try {
        feedOrder = FeedOrder(s.Required("getFeednameSort"), "fname");
    } catch (const std::exception& err) {
        const auto* dbErr = dynamic_cast<const db::DbError*>(&err);
        if (dbErr && dbErr->EndsTransaction()) throw;  // nothing more may run in this transaction
        sortFailed = std::current_exception();
    }
    std::vector<std::string> feedOrder2;
    restful::NamedSql sort2 = s.Find("getFeednameSort2");
    if (!sort2.sql.empty()) feedOrder2 = FeedOrder(s.Run(sort2), "feedname");
    if (sortFailed) std::rethrow_exception(sortFailed);

    const ReportDispatch d = DispatchOf(name);
    switch (d.shaper) {
        case ReportShaper::None: return nullptr;
        case ReportShaper::Accuracy: return ShapedReport(getAccuracy(rows), RowsJson(rows));
        case ReportShaper::AccuracyV2: return ShapedReport(getAccuracyV2(rows), RowsJson(rows));
        case ReportShaper::AccuracyV6: return ShapedReport(getAccuracyV6(rows), RowsJson(rows));
        case ReportShaper::AccuracyV3:
            return ShapedReport(d.weightCurve ? ProcessCurve(rows, s) : getAccuracyV3(rows), RowsJson(rows));
        case ReportShaper::AccuracyV4: {
            std::optional<db::RowSet> sums = s.Optional(name + "sum");
            const db::RowSet none;
            return getAccuracyV4(rows, sums ? *sums : none, checked, feedOrder2);
        }
        case ReportShaper::AccuracyV5: return getAccuracyV5(rows);
        case ReportShaper::AccuracyV7: return getAccuracyV7(rows);
        case ReportShaper::AccuracyV8: return getAccuracyV8(rows);
        case ReportShaper::AccuracyV9: {
            int64_t extra = 0;
            if (d.countsColumns) {
                std::optional<db::RowSet> count = s.Optional("countfl");
                if (count && !count->empty()) extra = ExtraColumnCount(&count->Cell(0, "flcount"));
            }
            return getAccuracyV9(rows, name, extra, feedOrder);
        }
    }
    return nullptr;
}

void GetReportform(http::Context& c) {
    // A failure answers the SQL layer's text with code 500, untranslated and unlogged.
    boundary::Handle(
        c,
        [&](boundary::Request& rq) {
            const boundary::JsonBody& body = rq.Body();
            std::string name = body.Text("name");
            const nlohmann::json& parammaps = body.Get("parammaps");
            logging::Info("GetReportform ", c.ValuesText(), name, boundary::ParamMapsLogText(parammaps));
            LimitReportStatements(rq.Session());
            rq.Begin(db::Policy::AllOrNothing);
            Json report = praseReportform(name, parammaps, rq.Session(), boundary::UserName(c), body.Text("checked"),
                                          body.Int("offset"), body.Int("pagecount"));
            rq.Answer(200, core::SUCCESS, report);
        },
        [](boundary::Request& rq, const boundary::StepFailed& failure) {
            rq.reply().Response(200, core::ERROR, failure.what());
        });
}

}  // namespace reports
