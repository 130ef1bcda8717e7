/*
 * Stores a dry-matter record through a statement looked up by the name in the request, after
 * working out the actual weight on the server. The weight is the earlier average of the pens
 * sharing the formula or, without one, a sum over the formula's feeds. The lookup, the weight
 * queries and the write use the same session after Begin, and each runs as a labelled step whose
 * failure goes to the shared error answer.
 */
#include "plans/terminal/dry_matter.hpp"

#include <cstdlib>
#include <optional>

#include <nlohmann/json.hpp>

#include "boundary/errmsg.hpp"
#include "boundary/json_body.hpp"
#include "boundary/param_log.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "boundary/runners.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "db/session.hpp"
#include "http/context.hpp"
#include "plans/terminal/sql_format.hpp"
#include "restful/statement_lookup.hpp"

namespace plans {

namespace {

// The average actual weight of the pens that share the pen's formula, on their
// latest day before the record's day.
constexpr const char* kEarlierAverage =
    "SELECT ROUND(AVG(f.actweight), 2) AS avgweight FROM ftdry f "
    "WHERE f.barid IN (SELECT p.barid FROM feedp p JOIN feedp q ON p.ftid = q.ftid AND p.pastureid = q.pastureid "
    "WHERE q.barid = ? AND q.pastureid = ?) "
    "AND DATE_FORMAT(f.operatetime, '%Y-%m-%d') = ("
    "SELECT DATE_FORMAT(MAX(g.operatetime), '%Y-%m-%d') FROM ftdry g "
    "WHERE g.barid IN (SELECT p.barid FROM feedp p JOIN feedp q ON p.ftid = q.ftid AND p.pastureid = q.pastureid "
    "WHERE q.barid = ? AND q.pastureid = ?) "
    "AND DATE(g.operatetime) < DATE(?) AND g.pastureid = ?) "
    "AND f.pastureid = ?";

// The dry matter of the feeds of the pen's main formula.
constexpr const char* kFeedDryMatter =
    "SELECT IFNULL(n.dry, 0.0) AS dry FROM feednur n "
    "WHERE n.fid IN (SELECT d.fid FROM ftdetail d WHERE d.ftid = "
    "(SELECT p.ftid FROM feedp p WHERE p.barid = ? AND p.pastureid = ?)) AND n.pastureid = ?";

// What a failed step is logged under; a failed begin is answered without a log line.
constexpr const char* kLabel = "AddFtdry  err: ";

// The HTTP status stays 200 on failure; the client sees the error in the reply code and in the
// text geterrmsg makes of the failure.
void LogAndAnswer(boundary::Request& rq, const boundary::StepFailed& failure) {
    if (!failure.Label().empty()) logging::Error(failure.Label(), failure.what());
    rq.reply().Response(200, core::ERROR, boundary::geterrmsg(failure.what()));
}

double ActualWeight(db::Session& session, const boundary::JsonBody& parammaps) {
    std::string pen = parammaps.Text("barid");
    std::string farm = parammaps.Text("pastureid");
    std::string day = parammaps.Text("operatetime");
    // Seven values in placeholder order: pen and farm for the averaged group, the same pair for
    // the search of the latest day, the day it must lie before, then the farm once for g and once
    // for f.
    auto average = session.Query(kEarlierAverage, db::Params{pen, farm, pen, farm, day, farm, farm});
    // A NULL average is none; a value that is no number fails the request.
    if (!average.empty() && !average.Cell(0, "avgweight").IsNull()) return average.Cell(0, "avgweight").As<double>();

    // Reached when no earlier weight exists: AVG without GROUP BY still returns a row then,
    // holding NULL. Text that does not start with a number makes strtod give 0, and the sum with
    // it.
    double fresh = std::strtod(parammaps.Text("freshweight").c_str(), nullptr);
    auto feeds = session.Query(kFeedDryMatter, db::Params{pen, farm, farm});
    double sum = 0;
    for (size_t r = 0; r < feeds.size(); ++r) {
        const db::Value& dry = feeds.Cell(r, "dry");
        // With a fresh weight of 100 and feeds of 0.5 and 0.25 the sum is 50 + 25 = 75. A formula
        // without feeds gives 0.
        sum += fresh * (dry.IsNull() ? 0 : dry.As<double>());
    }
    return sum;
}

}  // namespace

void AddFtdry(http::Context& c) {
    boundary::Handle(
        c,
        [](boundary::Request& rq) {
            const boundary::JsonBody& body = rq.Body();
            std::string name = body.Text("name");
            const nlohmann::json& parammapsJson = body.Get("parammaps");

            rq.Begin(db::Policy::AllOrNothing, "", kLabel);
            db::Session& session = rq.Session();
            restful::NamedSql named = rq.Step(kLabel, [&] { return restful::GetSqlByNameDBT(name, session); });
            // A name that yields no SQL text is answered as a success with null, before any weight
            // is computed.
            if (named.sql.empty()) return rq.Answer(200, core::SUCCESS, nullptr);
            http::Context& c = rq.context();
            logging::Info("AddFtdry ", c.ValuesText(), c.RemoteAddr(), name, boundary::ParamMapsLogText(parammapsJson));
            db::Params params = rq.Step(kLabel, [&] {
                return boundary::ParamsByName(named.params, parammapsJson, boundary::UserName(c), boundary::Reserved{true, true});
            });
            // Computed whatever the statement's name is, so a failing weight query also fails
            // requests that do not use the result.
            double actual = rq.Step(kLabel, [&] { return ActualWeight(session, rq.ParamMaps()); });
            std::string sql = named.sql;
            if (name == "insertFtdry") {
                // Appended after the named parameters, so the weight's placeholder must be the
                // last one in the insert statement.
                params.emplace_back(actual);
            } else if (name == "updateFtdry") {
                // The update takes the weight in its text instead: "%.2f" with 12.5 becomes
                // "12.50". The text must hold exactly one numeric conversion, with literal percent
                // signs doubled, or the step fails before the update runs.
                sql = rq.Step(kLabel, [&] { return FormatOneNumber(sql, actual); });
            }
            nlohmann::ordered_json result = rq.Step(kLabel, [&] { return boundary::execDataBySqlT(sql, params, session); });
            rq.Answer(200, core::SUCCESS, result);
        },
        LogAndAnswer, boundary::Console::Skip);
}

}  // namespace plans
