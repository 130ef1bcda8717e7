/*
 * Answers two report requests by finding a stored statement, binding its parameters and sending
 * the rows. Both handlers run inside boundary::Handle, put the report limit on the session before
 * the lookup, and share ParamsOf and PageOf. A boundary::StepFailed goes to the second callback,
 * which logs it and answers with its text. GetSummary picks the statement from codes and can also
 * send a workbook; GetProcessAnalysis takes the name from the body, opens a transaction and
 * extends the statement before running it.
 */
#include "reports/summary_handler.hpp"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boundary/errmsg.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "boundary/runners.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "reports/report_time_limit.hpp"
#include "reports/summary_statements.hpp"
#include "restful/statement_lookup.hpp"
#include "restful/xlsx_export.hpp"

namespace reports {

namespace {

// The values of a statement's parameter list from the request's parammaps.
db::Params ParamsOf(boundary::Request& rq, const restful::NamedSql& found) {
    return boundary::ParamsByName(found.params, rq.Body().Get("parammaps"), boundary::UserName(rq.context()));
}

// "tmrtname" of parammaps as texts; anything but a list is no mixer.
std::vector<std::string> MixerNames(const boundary::JsonBody& parammaps) {
    std::vector<std::string> out;
    const nlohmann::json& list = parammaps.Get("tmrtname");
    // A single name sent as plain text also ends here, so the report is then not narrowed to that
    // mixer.
    if (!list.is_array()) return out;
    for (const auto& e : list) out.push_back(boundary::ValueText(e));
    return out;
}

// The page, the column map or the row-array map, as "returntype" asks, read
// through the request's session.
std::string PageOf(boundary::Request& rq, const std::string& sql, const db::Params& params) {
    const boundary::JsonBody& body = rq.Body();
    std::string payload;
    // AppendJson writes the page into payload as JSON text, which both handlers pass on to
    // AnswerRaw unchanged.
    boundary::getDataBySqlT(sql, body.Int("offset"), body.Int("pagecount"), body.Text("returntype", "map"), params,
                       rq.Session())
        .AppendJson(payload);
    return payload;
}

void LogFailure(const boundary::StepFailed& failure) { logging::Error("GetDataByName  err: ", failure.what()); }

void AnswerFailure(boundary::Request& rq, const boundary::StepFailed& failure) {
    // The HTTP status stays 200 on failure; the client tells it apart by core::ERROR and the text.
    rq.reply().Response(200, core::ERROR, boundary::geterrmsg(failure.what()));
}

}  // namespace

void GetSummary(http::Context& c) {
    boundary::Handle(
        c,
        [&](boundary::Request& rq) {
            const boundary::JsonBody& p = rq.ParamMaps();
            LimitReportStatements(rq.Session());
            auto name = SummaryStatementName(p.Text("genre"), p.Text("status"), p.Text("isdate"));
            // A status outside the table is answered as a success with null data, not as an error.
            // A name for which the lookup finds no text gets the same answer below.
            if (!name) return rq.Answer(200, core::SUCCESS, nullptr);
            auto found = restful::GetSqlByNameDBT(*name, rq.Session());
            if (found.sql.empty()) return rq.Answer(200, core::SUCCESS, nullptr);
            db::Params params = ParamsOf(rq, found);
            // QueryByXlsx gets neither offset nor pagecount, so those two body fields have no
            // effect on a download.
            if (rq.Body().Text("returntype", "map") == "xlsx") {
                // The whole workbook is made before anything is sent.
                auto workbook = restful::QueryByXlsx(found.sql, params);
                return rq.AnswerWith([&] {
                    c.AttachmentFile(workbook.TakeFile(), workbook.size(), restful::Workbook::kAttachmentName,
                                 restful::Workbook::kContentType);
                });
            }
            std::string payload = PageOf(rq, found.sql, params);
            rq.AnswerRaw(200, core::SUCCESS, payload);
        },
        [](boundary::Request& rq, const boundary::StepFailed& failure) {
            LogFailure(failure);
            AnswerFailure(rq, failure);
        });
}

void GetProcessAnalysis(http::Context& c) {
    boundary::Handle(
        c,
        [&](boundary::Request& rq) {
            LimitReportStatements(rq.Session());
            rq.Begin(db::Policy::AllOrNothing);
            auto found = restful::GetSqlByNameDBT(rq.Body().Text("name"), rq.Session());
            db::Params params = ParamsOf(rq, found);
            // Every mixer name is a bound value of its own, after the statement's.
            std::vector<std::string> mixers = MixerNames(rq.ParamMaps());
            // Placeholders and values are matched by position, and ProcessAnalysisSql puts the
            // mixers' "?" behind the statement's text. With two values already in the list, mixers
            // A and B become the third and the fourth.
            for (const std::string& m : mixers) params.push_back(db::Named("tmrtname", m));
            // The count given here must equal the number of values just appended, or placeholders
            // and values no longer match.
            std::string sql = ProcessAnalysisSql(found.sql, mixers.size());
            std::string payload = PageOf(rq, sql, params);
            rq.AnswerRaw(200, core::SUCCESS, payload);
        },
        [](boundary::Request& rq, const boundary::StepFailed& failure) {
            LogFailure(failure);
            AnswerFailure(rq, failure);
            logging::Error("tx.Begin 事务启动失败__error:", failure.what());
        });
}

}  // namespace reports
