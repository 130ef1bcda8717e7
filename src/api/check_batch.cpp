/*
 * Runs a batch of named statements as checks, one query after another, and gathers the results
 * into one JSON array. CheckDates walks the posted elements and RunCheck does the lookup, the
 * binding and the query for each on the session it is handed. The answer is written after the last
 * check, so a throw midway drops the entries gathered so far and leaves the reply to the failure
 * handler.
 */
#include "api/check_batch.hpp"

#include <nlohmann/json.hpp>

#include "boundary/json_body.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "db/text_rows.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "restful/statement_lookup.hpp"

using boundary::Handle;
using boundary::JsonBody;
using boundary::ParamsByName;
using boundary::ReplyText;
using boundary::Request;
using boundary::Reserved;
using boundary::StepFailed;

namespace api {

namespace {

constexpr Reserved kNoReservedNames{false, false};

nlohmann::ordered_json RunCheck(const JsonBody& item, db::Session& session) {
    std::string sqlname = item.Text("sqlname");
    restful::NamedSql found = restful::GetSqlByNameDBT(sqlname, session);
    db::Params params = ParamsByName(found.params, item.Get("parammaps"), "", kNoReservedNames);
    // An empty text (no enabled statement) fails in the database like any bad check.
    db::TextRows rows = db::QueryText(session, found.sql, params);
    nlohmann::ordered_json entry = {{"sqlname", sqlname}};
    // A check without rows keeps its entry but gets no "msg" key; with three rows, the third is
    // the message.
    if (!rows.empty()) entry["msg"] = db::TextRowJson(rows.back());
    return entry;
}

}  // namespace

void CheckDates(http::Context& c) {
    Handle(
        c,
        [&](Request& rq) {
            const nlohmann::json& data = rq.Body().Get("data");
            nlohmann::ordered_json entries = nlohmann::ordered_json::array();
            // Anything but an array runs nothing and is answered as success with an empty list.
            if (data.is_array()) {
                for (const auto& element : data) entries.push_back(RunCheck(JsonBody(element), rq.Session()));
            }
            rq.Answer(200, core::SUCCESS, entries);
        },
        [](Request& rq, const StepFailed& failure) {
            logging::Error("CheckDates  err: ", failure.what());
            ReplyText(rq, failure);
        });
}

}  // namespace api
