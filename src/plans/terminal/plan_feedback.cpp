#include "plans/terminal/plan_feedback.hpp"

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "boundary/errmsg.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "core/json_depth.hpp"
#include "core/json_parse.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "db/session.hpp"
#include "http/context.hpp"
#include "restful/statement_lookup.hpp"

namespace plans {

namespace {

using Statements = std::array<restful::NamedSql, 4>;

constexpr std::array<const char*, 4> kSingle = {"updatedownloadedplanYJ", "updated1YJ", "updated1execYJ",
                                                "updated2YJ"};
constexpr std::array<const char*, 4> kBatch = {"updatedownloadedplanYJ", "updated1YJV2", "updated1execYJV2",
                                               "updated2YJV2"};
constexpr std::array<const char*, 4> kLabels = {"PostRJSBData  err: ", "PostRJSBData1  err: ",
                                                "PostRJSBData2  err: ", "PostRJSBData3  err: "};

// The executed line at the same plan position as the line "ID" (the last one,
// in id order, when there are several).
constexpr const char* kExecutedLine =
    "SELECT e.id FROM downloadplandtl1_exec e JOIN downloadplandtl1 d ON e.id = d.id "
    "WHERE d.pid = (SELECT pid FROM downloadplandtl1 WHERE id = ? AND pastureid = ?) "
    "AND d.sort = (SELECT sort FROM downloadplandtl1 WHERE id = ? AND pastureid = ?) "
    "ORDER BY e.id, e.intime";

Statements Lookup(const std::array<const char*, 4>& names, db::Session& session) {
    Statements found;
    for (size_t i = 0; i < names.size(); ++i) found[i] = restful::GetSqlByNameDBT(names[i], session);
    return found;
}

// For each comma-separated piece of a parameter list: whether it is exactly "ID".
std::vector<bool> ExactIdPieces(std::string_view list) {
    std::vector<bool> out;
    if (list.empty()) return out;
    for (size_t start = 0;;) {
        size_t comma = list.find(',', start);
        out.push_back(list.substr(start, comma == std::string_view::npos ? comma : comma - start) == "ID");
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

// The four statements of one report, in order, in the request's transaction;
// a failure is logged under the label of the statement's position.
void ApplyReport(boundary::Request& rq, const Statements& statements, const nlohmann::json& parammaps) {
    boundary::JsonBody values(parammaps);
    db::Session& session = rq.Session();
    for (size_t i = 0; i < statements.size(); ++i) {
        // Names reach valueOf trimmed, one call per piece of the list in order;
        // only a piece that is exactly "ID", without blanks, takes the lookup.
        std::vector<bool> exactId = i == 2 ? ExactIdPieces(statements[i].params) : std::vector<bool>();
        size_t piece = 0;
        boundary::ValueOf valueOf = [&](const std::string& name) -> std::string {
            bool lookup = piece < exactId.size() && exactId[piece];
            ++piece;
            if (lookup) {
                std::string id = values.Text("ID");
                std::string farm = values.Text("pastureid");
                db::RowSet rows =
                    rq.Step(kLabels[0], [&] { return session.Query(kExecutedLine, db::Params{id, farm, id, farm}); });
                if (rows.empty()) return id;
                return rows.Cell(rows.size() - 1, "id").ToText();
            }
            return values.Text(name);
        };
        rq.Step(kLabels[i], [&] {
            // No reserved names here: every parameter comes from the report.
            db::Params params = boundary::ParamsByName(statements[i].params, valueOf, "", boundary::Reserved{false, false});
            session.Run(statements[i].sql, params);
        });
    }
}

void LogAndAnswer(boundary::Request& rq, const boundary::StepFailed& failure) {
    if (!failure.Label().empty()) logging::Error(failure.Label(), failure.what());
    rq.reply().Response(200, core::ERROR, boundary::geterrmsg(failure.what()));
}

// One transaction for the reports; `apply` runs them, or answers a refusal
// itself and returns false. A failed begin is answered without a log line.
void RunReports(http::Context& c, const std::array<const char*, 4>& names,
                const std::function<bool(boundary::Request&, const Statements&)>& apply) {
    boundary::Handle(
        c,
        [&](boundary::Request& rq) {
            rq.Begin(db::Policy::AllOrNothing, "", kLabels[0]);
            Statements statements = rq.Step(kLabels[0], [&] { return Lookup(names, rq.Session()); });
            if (!apply(rq, statements)) return;
            // The terminal hears "ok" only for reports that are stored.
            rq.Answer(200, core::SUCCESS, "ok");
        },
        LogAndAnswer, boundary::Console::Skip);
}

}  // namespace

void PostRJSBData(http::Context& c) {
    logging::Info("PostRJSBData  err: ", c.Body());
    RunReports(c, kSingle, [](boundary::Request& rq, const Statements& statements) {
        const boundary::JsonBody& body = rq.Body();
        if (!body.Has("parammaps")) {
            rq.Close();
            rq.Answer(200, core::ERROR, "参数解析失败");
            return false;
        }
        ApplyReport(rq, statements, body.Get("parammaps"));
        return true;
    });
}

void PostRJSBDatas(http::Context& c) {
    std::string text = c.Body();
    logging::Info("PostRJSBDatas  err: ", text);
    nlohmann::json reports =
        core::NestsTooDeep(text) ? nlohmann::json::array() : core::ParseJson(text, false);
    if (!reports.is_array()) reports = nlohmann::json::array();
    boundary::NumbersToDoubles(reports);
    RunReports(c, kBatch, [&](boundary::Request& rq, const Statements& statements) {
        for (const auto& report : reports) {
            if (!report.is_object() || !report.contains("parammaps")) {
                // The reports before it stay written.
                rq.Answer(200, core::ERROR, "参数解析失败");
                return false;
            }
            ApplyReport(rq, statements, report.at("parammaps"));
        }
        return true;
    });
}

}  // namespace plans
