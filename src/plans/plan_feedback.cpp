#include "plans/plan_feedback.hpp"

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "api/errmsg.hpp"
#include "api/json_body.hpp"
#include "api/param_rule.hpp"
#include "core/json_depth.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "db/setup.hpp"
#include "http/envelope.hpp"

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

// A failure with the label of the position where it happened.
struct StepFailure : core::Error {
    StepFailure(const char* where, const std::string& text) : core::Error(text), label(where) {}
    const char* label;
};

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

// The four statements of one report, in order, in the request's transaction.
void ApplyReport(const Statements& statements, const nlohmann::json& parammaps, db::Session& session) {
    api::JsonBody values(parammaps);
    for (size_t i = 0; i < statements.size(); ++i) {
        // Names reach valueOf trimmed, one call per piece of the list in order;
        // only a piece that is exactly "ID", without blanks, takes the lookup.
        std::vector<bool> exactId = i == 2 ? ExactIdPieces(statements[i].params) : std::vector<bool>();
        size_t piece = 0;
        api::ValueOf valueOf = [&](const std::string& name) -> std::string {
            bool lookup = piece < exactId.size() && exactId[piece];
            ++piece;
            if (lookup) {
                std::string id = values.Text("ID");
                std::string farm = values.Text("pastureid");
                db::RowSet rows;
                try {
                    rows = session.Query(kExecutedLine, db::Params{id, farm, id, farm});
                } catch (const std::exception& err) {
                    throw StepFailure(kLabels[0], err.what());
                }
                if (rows.empty()) return id;
                const db::Value* last = rows.Get(rows.size() - 1, "id");
                return last ? last->ToText() : std::string();
            }
            return values.Text(name);
        };
        try {
            // No reserved names here: every parameter comes from the report.
            db::Params params = api::ParamsByName(statements[i].params, valueOf, "", api::Reserved{false, false});
            session.Run(statements[i].sql, params);
        } catch (const StepFailure&) {
            throw;
        } catch (const std::exception& err) {
            throw StepFailure(kLabels[i], err.what());
        }
    }
}

void Fail(app::ReplyContext& reply, db::Session& session, const StepFailure& failure) {
    logging::Error(failure.label, failure.what());
    session.Close();
    reply.Response(200, e::ERROR, api::geterrmsg(failure.what()));
}

// One transaction for the reports; `apply` runs them and answers a refusal
// itself (returning false), or throws the first failure.
void RunReports(http::Context& c, const std::array<const char*, 4>& names,
                const std::function<bool(const Statements&, db::Session&, app::ReplyContext&)>& apply) {
    app::ReplyContext reply(c);
    db::Session session(*restful::Engine);
    try {
        session.Begin();
    } catch (const std::exception& err) {
        return reply.Response(200, e::ERROR, api::geterrmsg(err.what()));
    }
    try {
        if (!apply(Lookup(names, session), session, reply)) return;
        // The terminal hears "ok" only for reports that are stored.
        session.Commit();
    } catch (const StepFailure& failure) {
        return Fail(reply, session, failure);
    } catch (const std::exception& err) {
        return Fail(reply, session, StepFailure(kLabels[0], err.what()));
    }
    reply.Response(200, e::SUCCESS, "ok");
}

}  // namespace

void PostRJSBData(http::Context& c) {
    std::string text = c.Body();
    logging::Info("PostRJSBData  err: ", text);
    api::JsonBody body{std::string_view(text)};
    RunReports(c, kSingle, [&](const Statements& statements, db::Session& session, app::ReplyContext& reply) {
        if (!body.Has("parammaps")) {
            session.Close();
            reply.Response(200, e::ERROR, "参数解析失败");
            return false;
        }
        ApplyReport(statements, body.Get("parammaps"), session);
        return true;
    });
}

void PostRJSBDatas(http::Context& c) {
    std::string text = c.Body();
    logging::Info("PostRJSBDatas  err: ", text);
    nlohmann::json reports =
        core::NestsTooDeep(text) ? nlohmann::json::array() : nlohmann::json::parse(text, nullptr, false);
    if (!reports.is_array()) reports = nlohmann::json::array();
    api::NumbersToDoubles(reports);
    RunReports(c, kBatch, [&](const Statements& statements, db::Session& session, app::ReplyContext& reply) {
        for (const auto& report : reports) {
            if (!report.is_object() || !report.contains("parammaps")) {
                // The reports before it stay written.
                session.Commit();
                reply.Response(200, e::ERROR, "参数解析失败");
                return false;
            }
            ApplyReport(statements, report["parammaps"], session);
        }
        return true;
    });
}

}  // namespace plans
