#include "api/query_handler.hpp"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/request_log.hpp"
#include "boundary/errmsg.hpp"
#include "boundary/json_body.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "boundary/runners.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "http/open_sql.hpp"
#include "http/spooled_reply.hpp"
#include "restful/statement_lookup.hpp"
#include "restful/xlsx_export.hpp"

using boundary::Handle;
using boundary::JsonBody;
using boundary::ParamsOf;
using boundary::Request;
using boundary::StepFailed;
using boundary::UserName;
using boundary::getDataBySqlT;
using boundary::geterrmsg;

namespace api {

namespace {

// Polled by the clients every few seconds: their by-name calls leave no line.
bool Quiet(const std::string& name) { return name == "getNoMesList" || name == "getNoMesCount"; }

}  // namespace

void GetDataByName(http::Context& c) {
    std::optional<std::string> beginError;
    // A failed begin is logged once the statement has run, before the answer.
    auto logBegin = [&] {
        if (beginError) logging::Error("tx.Begin 事务启动失败__error:", *beginError);
    };
    Handle(
        c,
        [&](Request& rq) {
            const JsonBody& body = rq.Body();
            std::string name = body.Text("name");
            if (http::RefuseClosedStatement(c, name)) return;
            int64_t offset = body.Int("offset");
            int64_t pagecount = body.Int("pagecount");
            std::string returntype = body.Text("returntype", "map");
            // The entry looked at is the one that runs.
            auto cached = restful::CachedSqlByNameDBT(name);
            beginError = rq.Begin(boundary::ReadPolicy(cached && cached->readsOnly, pagecount, returntype));
            auto found =
                cached ? restful::AnswerCached(std::move(*cached)) : restful::GetSqlByNameDBT(name, rq.Session());
            if (found.sql.empty()) {
                logBegin();
                return rq.Answer(200, core::SUCCESS, nullptr);
            }
            LogRequest("GetDataByName", c, body, name, found.params, Quiet(name));
            db::Params params = ParamsOf(body, found.params, UserName(c));
            if (returntype == "xlsx") {
                // The workbook reads on the engine, outside the request's transaction.
                auto workbook = restful::QueryByXlsx(found.sql, params);
                logBegin();
                return rq.AnswerWith([&] {
                    c.AttachmentFile(workbook.TakeFile(), workbook.size(), restful::Workbook::kAttachmentName,
                                 restful::Workbook::kContentType);
                });
            }
            // The rows leave as they are read, into a body that goes to a
            // temporary file once it is large; the answer is made only once
            // every row is read, so that a late failure is still answered as one.
            http::SpooledReply text;
            text.Write(http::EnvelopeHeadRaw(200));
            getDataBySqlT(found.sql, offset, pagecount, returntype, params, rq.Session(), text);
            text.Write(http::EnvelopeTailRaw(core::SUCCESS));
            logBegin();
            // Committed before the reply, so that a failed commit is answered as a failure.
            rq.AnswerWith([&] { text.AnswerInto(c.reply(), 200, core::json::kContentType); });
        },
        [&](Request& rq, const StepFailed& failure) {
            logBegin();
            logging::Error("GetDataByName  err: ", failure.what());
            rq.reply().Response(200, core::ERROR, geterrmsg(failure.what()));
        });
}

void GetDataBySqlIN(http::Context& c) { GetDataByName(c); }

}  // namespace api
