/*
 * Runs named write statements for three kinds of request: a single write, a batch and a form. Each
 * looks the statement up by name, fills its parameters from the request and executes it. The
 * single write does lookup and execution on one transaction's session and chooses its reply after
 * that transaction has ended. The batch gathers one entry per statement name and goes on after a
 * failure. The form write takes its values from form fields and answers in a different envelope.
 */
#include "api/write_endpoints.hpp"

#include <cstdio>
#include <exception>
#include <optional>

#include <nlohmann/json.hpp>

#include "api/errmsg.hpp"
#include "api/form_fields.hpp"
#include "api/json_body.hpp"
#include "api/param_log.hpp"
#include "api/param_rule.hpp"
#include "api/request_log.hpp"
#include "api/request_tx.hpp"
#include "api/runners.hpp"
#include "core/console.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "db/setup.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "http/open_sql.hpp"

namespace api {

namespace {

constexpr Reserved kWriteNames{true, true};

bool OneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (name == n) return true;
    }
    return false;
}

// The line is put together first and written with one call, newline included, rather than piece by
// piece.
void PrintBatchLine(const std::string& name, const std::string& params) {
    std::string line = name;
    line += ' ';
    line += params;
    line += '\n';
    core::WriteOut(line);
}

}  // namespace

// The fixed texts need both the words "Duplicate entry" in the error and an exact, case-sensitive
// name. For "copyFtdry" a duplicate gives the pen-and-shift text; the same error from an unlisted
// statement, or another error from "copyFtdry", goes to geterrmsg.
std::string WriteFailureMessage(const std::string& name, const std::string& error) {
    if (error.find("Duplicate entry") != std::string::npos) {
        if (OneOf(name, {"copybarfeedremain", "copyFtdry", "copyPennsieve"})) return "同一栏舍,同一班次不可重复录入";
        if (OneOf(name, {"copybarmilk", "copyBodyscore", "copyDungsieve", "copyDungscore"})) {
            return "同一栏舍不可重复录入";
        }
    }
    return geterrmsg(error);
}

void PostDataByName(http::Context& c) {
    app::ReplyContext reply(c);
    JsonBody body(c.Body());
    std::string name = body.Text("name");
    // Ends the request before a transaction is opened; nothing more is written to the reply here.
    if (http::RefuseClosedStatement(c, name)) return;

    // These three outlive the transaction's scope, because the reply is chosen from them only
    // after `tx` is gone.
    std::optional<std::string> error;
    bool absent = false;
    nlohmann::ordered_json result;
    try {
        RequestTx tx(SharedEngine());
        // The inner try catches a failed lookup or write while `tx` still exists, so that the
        // rollback below can be called on it.
        try {
            restful::NamedSql found = restful::GetSqlByNameDBT(name, tx.session());
            if (found.sql.empty()) {
                absent = true;
            } else {
                LogRequest("PostDataByName ", c, body, name, found.params);
                db::Params params = ParamsOf(body, found.params, UserName(c), kWriteNames);
                result = execDataBySqlT(found.sql, params, tx.session());
            }
        } catch (const std::exception& err) {
            error = err.what();
        }
        // The write is answered as done only once it is committed.
        if (error || tx.beginError()) {
            tx.Rollback();
        } else {
            tx.Commit();
        }
    } catch (const std::exception& err) {
        // Reached when opening or ending the transaction throws. An error of the statement itself
        // is kept, as a rollback that fails after it would otherwise hide the cause.
        if (!error) error = err.what();
    }

    if (error) {
        logging::Error("PostDataByName  err: ", *error);
        return reply.Response(200, e::ERROR, WriteFailureMessage(name, *error));
    }
    if (absent) return reply.Response(200, e::SUCCESS, nullptr);
    reply.Response(200, e::SUCCESS, result);
}

void PostDataByNames(http::Context& c) {
    app::ReplyContext reply(c);
    JsonBody body(c.Body());
    nlohmann::ordered_json entries = nlohmann::ordered_json::object();
    const nlohmann::json& array = body.Get("array");
    // Anything but an array leaves `entries` empty, and the reply is a success with {}.
    if (array.is_array()) {
        std::string user = UserName(c);
        for (const auto& element : array) {
            JsonBody item(element);
            std::string name = item.Text("name");
            logging::Info("PostDataByNames ", c.ValuesText(), name);
            nlohmann::ordered_json entry;
            // Declared outside the try so that the catch can report the bound values; it is still
            // empty there when the lookup or the binding failed.
            db::Params params;
            try {
                restful::NamedSql found = restful::GetSqlByNameDB(name);
                PrintBatchLine(name, ParamListLogText(item.Get("params"), found.params));
                if (found.sql.empty()) {
                    entry = {{"code", 500}, {"message", "sql没有找到"}, {"param", ""}};
                } else {
                    params = ParamsOf(item, found.params, user, kWriteNames);
                    execDataBySql(found.sql, params);
                    entry = {{"code", 200}, {"message", "success"}};
                }
            } catch (const std::exception& err) {
                logging::Error("PostDataByName  err: ", err);
                entry = {{"code", 500}, {"message", err.what()}, {"param", ParamValuesJson(params)}};
            }
            // Keyed by name: if a statement occurs twice, both runs take place but only the later
            // entry is answered. The reply as a whole is a success even when entries carry 500, so
            // callers have to read each entry.
            entries[name] = std::move(entry);
        }
    }
    reply.Response(200, e::SUCCESS, entries);
}

void PostDataByNameForm(http::Context& c) {
    app::ReplyContext reply(c);
    std::string name = FormField(c, "name");
    logging::Info("PostDataByNameForm ", c.ValuesText(), name);
    try {
        restful::NamedSql found = restful::GetSqlByNameDB(name);
        if (found.sql.empty()) return reply.ResponseEq(200, e::SUCCESS, 0, "后台没有数据接口");
        db::Params params;
        // The statement's own parameter list decides which form fields are read; other fields sent
        // along are not bound.
        for (const std::string& param : ParamNames(found.params)) {
            params.push_back(db::Named(param, FormField(c, param)));
        }
        reply.ResponseEq(200, e::SUCCESS, 0, execDataBySql(found.sql, params));
    } catch (const http::HttpError&) {
        // Passed on instead of being answered in the form envelope. The clause stands before the
        // general one, which would take the exception first if it derives from std::exception.
        throw;
    } catch (const std::exception& err) {
        reply.ResponseEq(200, e::ERROR, 1, err.what());
    }
}

}  // namespace api
