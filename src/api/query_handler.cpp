#include "api/query_handler.hpp"

#include <exception>
#include <optional>
#include <string>

#include "api/errmsg.hpp"
#include "api/json_body.hpp"
#include "api/param_rule.hpp"
#include "api/request_log.hpp"
#include "api/request_tx.hpp"
#include "api/runners.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "db/setup.hpp"
#include "db/xlsx_export.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "http/open_sql.hpp"

namespace api {

namespace {

// Polled by the clients every few seconds: their by-name calls leave no line.
bool Quiet(const std::string& name) { return name == "getNoMesList" || name == "getNoMesCount"; }

}  // namespace

void GetDataByName(http::Context& c) {
    app::ReplyContext reply(c);
    JsonBody body(c.Body());
    std::string name = body.Text("name");
    if (http::RefuseClosedStatement(c, name)) return;
    int64_t offset = body.Int("offset");
    int64_t pagecount = body.Int("pagecount");
    std::string returntype = body.Text("returntype", "map");

    std::optional<std::string> error;
    bool absent = false;
    std::string payload;
    std::optional<restful::Workbook> workbook;
    try {
        RequestTx tx(SharedEngine());
        try {
            restful::NamedSql found = restful::GetSqlByNameDBT(name, tx.session());
            if (found.sql.empty()) {
                absent = true;
            } else {
                LogRequest("GetDataByName", c, body, name, found.params, Quiet(name));
                db::Params params = ParamsOf(body, found.params, UserName(c));
                if (returntype == "xlsx") {
                    // The workbook reads on the engine, outside the request's transaction.
                    workbook = restful::QueryByXlsx(found.sql, params);
                } else {
                    getDataBySqlT(found.sql, offset, pagecount, returntype, params, tx.session()).AppendJson(payload);
                }
            }
        } catch (const std::exception& err) {
            error = err.what();
        }
        // Ends before the reply, so that a failed commit is answered as a failure.
        if (tx.beginError()) {
            logging::Error("tx.Begin 事务启动失败__error:", *tx.beginError());
            tx.Rollback();
        } else if (error) {
            tx.Rollback();
        } else {
            tx.Commit();
        }
    } catch (const std::exception& err) {
        if (!error) error = err.what();
    }

    if (error) {
        logging::Error("GetDataByName  err: ", *error);
        return reply.Response(200, e::ERROR, geterrmsg(*error));
    }
    if (absent) return reply.Response(200, e::SUCCESS, nullptr);
    if (workbook) return c.Attachment(std::move(workbook->bytes), restful::Workbook::kAttachmentName, restful::Workbook::kContentType);
    reply.ResponseRaw(200, e::SUCCESS, payload);
}

void GetDataBySqlIN(http::Context& c) { GetDataByName(c); }

}  // namespace api
