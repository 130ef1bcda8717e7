/*
 * Runs named write statements inside the request frame `Handle`, which is given the work and, for
 * the single and the form write, a failure reply. The single write opens the request's
 * transaction, then looks up, binds and executes on its session before answering. The batch opens
 * none: each element goes through `BatchEntry`, which turns a failure into that element's entry,
 * so the frame sees a normal result. The form write also runs without a transaction of the request
 * and binds form fields in place of body values.
 */
#include "api/write_handler.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "api/form_fields.hpp"
#include "api/request_log.hpp"
#include "boundary/errmsg.hpp"
#include "boundary/json_body.hpp"
#include "boundary/param_log.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "boundary/runners.hpp"
#include "core/console.hpp"
#include "core/failure.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "http/open_sql.hpp"
#include "restful/statement_lookup.hpp"

using boundary::Handle;
using boundary::JsonBody;
using boundary::ParamListLogText;
using boundary::ParamNames;
using boundary::ParamValuesJson;
using boundary::ParamsOf;
using boundary::Request;
using boundary::Reserved;
using boundary::StepFailed;
using boundary::UserName;
using boundary::execDataBySql;
using boundary::execDataBySqlT;
using boundary::geterrmsg;

namespace api {

namespace {

constexpr Reserved kWriteNames{true, true};

bool OneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (name == n) return true;
    }
    return false;
}

// Joins name and parameters into one text before the single write call, so the line leaves this
// function whole.
void PrintBatchLine(const std::string& name, const std::string& params) {
    std::string line = name;
    line += ' ';
    line += params;
    line += '\n';
    core::WriteOut(line);
}

// One statement of the batch, committed by itself.
nlohmann::ordered_json BatchEntry(http::Context& c, const JsonBody& item, const std::string& name,
                                  const std::string& user) {
    logging::Info("PostDataByNames ", c.ValuesText(), name);
    // Lives outside the lambda because the failure entry lists the bound values; a failure before
    // the binding is finished lists none.
    db::Params params;
    nlohmann::ordered_json entry;
    // A failure is answered in its own entry and the batch goes on.
    auto failure = core::FailureText([&] {
        restful::NamedSql found = restful::GetSqlByNameDB(name);
        PrintBatchLine(name, ParamListLogText(item.Get("params"), found.params));
        if (found.sql.empty()) {
            entry = {{"code", 500}, {"message", "sql没有找到"}, {"param", ""}};
            // Leaves only the lambda. `failure` stays empty, so the "not found" entry set above is
            // what the function returns.
            return;
        }
        params = ParamsOf(item, found.params, user, kWriteNames);
        execDataBySql(found.sql, params);
        entry = {{"code", 200}, {"message", "success"}};
    });
    // A failed run has not set `entry`, so a new one is built from the error text.
    if (failure) {
        logging::Error("PostDataByName  err: ", *failure);
        return {{"code", 500}, {"message", *failure}, {"param", ParamValuesJson(params)}};
    }
    return entry;
}

}  // namespace

// The name is looked at only for duplicates. With "Duplicate entry" in the error, "copybarmilk"
// gets the text about the pen alone and "copyPennsieve" the one about pen and shift; every other
// combination is left to geterrmsg.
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
    // Shared by both lambdas: the work fills it and the failure reply needs it to choose the
    // message. If the body fails before the name is read, it is empty and matches none of the
    // fixed texts.
    std::string name;
    Handle(
        c,
        [&](Request& rq) {
            name = rq.Body().Text("name");
            // Has to precede Begin, so that a refused statement never opens a transaction.
            if (http::RefuseClosedStatement(c, name)) return;
            rq.Begin(db::Policy::BestEffort);
            // Uses the session of the transaction begun above, as the write below does, so the
            // order of these calls matters.
            auto found = restful::GetSqlByNameDBT(name, rq.Session());
            // A name without a statement is a success with null data, and nothing is logged or
            // executed.
            if (found.sql.empty()) return rq.Answer(200, core::SUCCESS, nullptr);
            LogRequest("PostDataByName ", c, rq.Body(), name, found.params);
            db::Params params = ParamsOf(rq.Body(), found.params, UserName(c), kWriteNames);
            auto result = execDataBySqlT(found.sql, params, rq.Session());
            // The write is answered as done only once it is committed.
            rq.Answer(200, core::SUCCESS, result);
        },
        [&](Request& rq, const StepFailed& failure) {
            logging::Error("PostDataByName  err: ", failure.what());
            // Goes straight to the reply, since rq.Answer is the path of a finished write. The
            // HTTP status remains 200 and the failure shows in the code.
            rq.reply().Response(200, core::ERROR, WriteFailureMessage(name, failure.what()));
        });
}

void PostDataByNames(http::Context& c) {
    Handle(c, [&](Request& rq) {
        nlohmann::ordered_json entries = nlohmann::ordered_json::object();
        const nlohmann::json& array = rq.Body().Get("array");
        // A missing or differently typed "array" is not an error: the loop is skipped and {} is
        // answered.
        if (array.is_array()) {
            std::string user = UserName(c);
            for (const auto& element : array) {
                JsonBody item(element);
                std::string name = item.Text("name");
                // Statements run in array order. A repeated name runs again and its later entry
                // replaces the earlier one, so the reply may hold fewer entries than the array.
                entries[name] = BatchEntry(c, item, name, user);
            }
        }
        rq.Answer(200, core::SUCCESS, entries);
    });
}

void PostDataByNameForm(http::Context& c) {
    Handle(
        c,
        [&](Request& rq) {
            std::string name = FormField(c, "name");
            logging::Info("PostDataByNameForm ", c.ValuesText(), name);
            auto found = restful::GetSqlByNameDB(name);
            if (found.sql.empty()) return rq.AnswerEq(200, core::SUCCESS, 0, "后台没有数据接口");
            // Form fields outside a step: a malformed form is answered by the frame.
            db::Params params;
            // Values are bound under the names taken from the statement's parameter list, so form
            // fields it does not name are ignored.
            for (const std::string& param : ParamNames(found.params)) {
                params.push_back(db::Named(param, FormField(c, param)));
            }
            auto result = execDataBySql(found.sql, params);
            rq.AnswerEq(200, core::SUCCESS, 0, result);
        },
        ReplyFormFailure);
}

}  // namespace api
