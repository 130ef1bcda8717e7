/*
 * Stores new charts, replaces the layout of a dashboard and lists dashboards, each as one request
 * run by boundary::Handle in an all-or-nothing transaction. The two writing handlers parse the
 * body's content first and begin the transaction afterwards, sharing ContentOf and the failure
 * reply made by RolledBack. The listing runs a named statement and completes the rows before
 * answering. Content that cannot be read is printed to the console and does not by itself fail a
 * request.
 */
#include "reports/user_chart_handler.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "boundary/runners.hpp"
#include "core/console.hpp"
#include "core/json_writer.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "core/setting.hpp"
#include "db/session.hpp"
#include "http/context.hpp"
#include "reports/content_object.hpp"
#include "reports/dashboard_layout.hpp"
#include "restful/exec.hpp"
#include "restful/statement_lookup.hpp"

namespace reports {

namespace {

using Json = nlohmann::ordered_json;

// Eight values are bound, in this column order, and the list in Createchart has to keep it.
// opratetime is not among them, since NOW() fills it on the database side.
constexpr const char* kInsertChart =
    "INSERT INTO chart (id, pastureid, cname, statue, emp, opratetime, content, sourceid, description)"
    " VALUES (?, ?, ?, ?, ?, NOW(), ?, ?, ?)";
// Both dashboard statements take pastureid before id, so Updatedashboard can use one key list for
// the read and the write.
constexpr const char* kReadDashboard = "SELECT content FROM dashboard WHERE pastureid = ? AND id = ?";
constexpr const char* kWriteDashboard = "UPDATE dashboard SET content = ? WHERE pastureid = ? AND id = ?";

constexpr const char* kNoDashboard = "未找到对应的仪表盘";
constexpr const char* kRollback = "tx.Begin 事务启动失败__error:";

// The body's content as an object; a content that is none is reported on
// standard output and the request goes on without it.
std::optional<Json> ContentOf(const boundary::JsonBody& body) {
    ContentObject content = BodyContentObject(body.Get("content"), !body.Has("content"));
    if (!content.object) core::WriteOut(ContentErrorLine("JsonToMapDemo err: ", content.error));
    return std::move(content.object);
}

// Charts are stored for good, and the open route takes them without a
// token: a content beyond the setting is refused before anything is written.
void CheckContentSize(boundary::Request& rq, const std::string& stored) {
    const long long cap = setting::ServerSetting.ChartContentMaxSize;
    // The length is compared as a signed number, so a negative setting refuses every content
    // instead of turning into a huge limit. A content of exactly the limit passes, and a missing
    // one counts as 0 bytes.
    if (static_cast<long long>(stored.size()) <= cap) return;
    rq.Fail("", "chart content too large: " + std::to_string(stored.size()) + " bytes, at most " +
                    std::to_string(cap));
}

// A failure after the transaction began: rolled back (logged), then answered
// with code 500 and its text.
boundary::FailureReply RolledBack(const bool& began) {
    // The flag is held by reference because this reply is made before the request runs: a copy
    // would still say false when the failure comes. The flag therefore has to outlive the Handle
    // call.
    return [&began](boundary::Request& rq, const boundary::StepFailed& f) {
        if (began) logging::Error(kRollback, f.what());
        boundary::ReplyError(rq, f);
    };
}

}  // namespace

std::uint64_t ChartBodyLimit() {
    // A negative setting counts as 0, as the cast would otherwise make it a huge unsigned number.
    // A setting of 1000 gives 1000 * 6 + 65536 = 71536 bytes.
    return static_cast<std::uint64_t>(std::max(setting::ServerSetting.ChartContentMaxSize, 0LL)) * 6 + (64u << 10);
}

void Createchart(http::Context& c) {
    bool began = false;
    boundary::Handle(
        c,
        [&](boundary::Request& rq) {
            const boundary::JsonBody& body = rq.Body();
            std::optional<Json> content = ContentOf(body);
            // The size is measured on the text written from the parsed object, which is what the
            // row will hold, not on the body as it was sent.
            std::string stored = content ? core::json::Write(*content) : std::string();
            CheckContentSize(rq, stored);
            // Set before Begin, so that a transaction that fails to start is logged too, while an
            // oversized content is answered without that log line.
            began = true;
            rq.Begin(db::Policy::AllOrNothing);
            int64_t id = boundary::NextSnowId();
            // The fixed 0 goes to statue. A body without a usable content object stores NULL, not
            // an empty text. The text is moved into the list, so stored must not be read after
            // this.
            db::Params values{id,
                              body.Text("pastureid"),
                              body.Text("chart_name"),
                              0,
                              body.Text("emp"),
                              content ? db::Value(std::move(stored)) : db::Value(),
                              body.Text("source_id"),
                              body.Text("desc")};
            Json result = restful::ExecResult(rq.Session().Run(kInsertChart, values));
            rq.Answer(200, core::SUCCESS, result);
        },
        RolledBack(began));
}

void Updatedashboard(http::Context& c) {
    bool began = false;
    boundary::Handle(
        c,
        [&](boundary::Request& rq) {
            const boundary::JsonBody& body = rq.Body();
            std::optional<Json> content = ContentOf(body);
            // Without a content object or its "layout" key, a null layout goes on to
            // ReplaceLayout; the request is not refused for it.
            Json layout = content && content->contains("layout") ? (*content)["layout"] : Json();
            db::Params key{body.Text("pastureid"), body.Text("dashboard_id")};
            began = true;
            rq.Begin(db::Policy::AllOrNothing);
            db::RowSet rows = rq.Step("2 ", [&] { return rq.Session().Query(kReadDashboard, key); });
            // Fail has to leave the callback here, because the next line reads row 0.
            if (rows.empty()) rq.Fail("", kNoDashboard);
            NewContent next = ReplaceLayout(rows.Cell(0, "content").Optional<std::string>(), layout);
            // The error is only printed: next.content is written to the row all the same.
            if (next.error) core::WriteOut(ContentErrorLine("JsonToMapDemo err: ", *next.error));
            db::Params values{core::json::Write(next.content), key[0], key[1]};
            Json result = rq.Step("3 ", [&] { return restful::ExecResult(rq.Session().Run(kWriteDashboard, values)); });
            rq.Answer(200, core::SUCCESS, result);
        },
        RolledBack(began));
}

void Dashboards(http::Context& c) {
    boundary::Handle(
        c,
        [&](boundary::Request& rq) {
            const boundary::JsonBody& body = rq.Body();
            std::string name = body.Text("name");
            logging::Info(c.ValuesText(), name);
            std::string returntype = body.Text("returntype", "map");
            // The tiles are completed in the rows of the paged result map.
            if (returntype == "list" || returntype == "listlist")
                rq.Fail("", "Dashboards answers the paged result map: returntype " + returntype + " is refused");
            rq.Begin(db::Policy::AllOrNothing);
            auto found = restful::GetSqlByNameDBT(name, rq.Session());
            if (found.sql.empty()) return rq.Answer(200, core::SUCCESS, nullptr);
            db::Params params;
            // A statement without parameters, or a body without parammaps, runs with an empty
            // value list.
            if (body.Has("parammaps") && !found.params.empty())
                params = boundary::ParamsByName(found.params, body.Get("parammaps"), boundary::UserName(c));
            // Taken as a JSON tree and not as text, because CompleteListing changes it before the
            // answer.
            Json result =
                boundary::getDataBySqlT(found.sql, body.Int("offset"), body.Int("pagecount"), returntype, params, rq.Session())
                    .ToJson();
            for (const std::string& error : CompleteListing(result))
                core::WriteErr(ContentErrorLine("JsonToMapDemo1 err: ", error));
            rq.Answer(200, core::SUCCESS, result);
        },
        boundary::ReplyError);
}

}  // namespace reports
