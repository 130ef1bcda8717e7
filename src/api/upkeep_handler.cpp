/*
 * Answers a named query and adds to its page the maintenance calendar of each row that has an id.
 * The handler looks the statement up, binds the body's values and either hands over a workbook or
 * runs the page; only a paged result goes on to the calendar. There the plans are read by row id
 * and month, then the records by plan id, all on the request's session. A record with a usable
 * planned date becomes one extra key in the row's JSON. A database error in these extra reads
 * counts as no rows, so it does not replace the page with an error.
 */
#include "api/upkeep_handler.hpp"

#include <ctime>

#include <nlohmann/json.hpp>

#include "api/upkeep_calendar.hpp"
#include "boundary/errmsg.hpp"
#include "boundary/json_body.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "boundary/runners.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "db/date_time.hpp"
#include "http/envelope.hpp"
#include "restful/statement_lookup.hpp"
#include "restful/xlsx_export.hpp"

using boundary::Handle;
using boundary::JsonBody;
using boundary::ParamsOf;
using boundary::ReplyError;
using boundary::Request;
using boundary::UserName;
using boundary::getDataBySqlT;
using boundary::geterrmsg;

namespace api {

namespace {

// Local date with zero-padded month and day, because it is compared as text: "2024-03-05" sorts
// before "2024-03-12", which "2024-3-5" would not.
std::string Today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
    return buf;
}

// A column as text: NULL empty; a DATE as year-month-day, as its text form reads.
std::string CellText(const db::RowSet& rows, size_t r, std::string_view name) {
    const db::Value& v = rows.Cell(r, name);
    if (v.kind() == db::Value::Kind::DateTime) {
        for (const auto& key : rows.columns()->keys) {
            // The DateTime kind alone does not settle the form; the column's own description,
            // found through its key, tells whether it is a DATE.
            if (key.name == name && rows.columns()->list[key.firstPosition].IsDate()) {
                // The RFC 3339 form starts with the date, so "2024-03-05T00:00:00Z" is cut to
                // "2024-03-05".
                return db::Rfc3339(v.AsDateTime()).substr(0, 10);
            }
        }
    }
    return v.As<std::string>("");
}

// A failed calendar read counts as no rows.
db::RowSet ReadOrNothing(db::Session& session, const char* sql, const db::Params& params) {
    try {
        return session.Query(sql, params);
    } catch (const db::DbError&) {
        return {};
    }
}

void AddCalendar(nlohmann::ordered_json& row, const db::Value& id, const std::string& month, db::Session& session,
                 const std::string& today) {
    db::RowSet plans = ReadOrNothing(session, "SELECT * FROM seviceplan WHERE eqId = ? AND `month` = ?",
                                     db::Params{id, month});
    for (size_t p = 0; p < plans.size(); ++p) {
        std::string planId = CellText(plans, p, "id");
        std::string name = CellText(plans, p, "upkeepName");
        // One read per plan: a row with 3 plans costs 1 + 3 queries, on top of the page itself.
        db::RowSet records =
            ReadOrNothing(session, "SELECT * FROM bigupkeep WHERE seviceplanId = ?", db::Params{planId});
        for (size_t r = 0; r < records.size(); ++r) {
            std::string plantime = CellText(records, r, "plantime");
            auto key = UpkeepKey(plantime);
            if (!key) continue;  // no day to show it on
            char state = UpkeepState(CellText(records, r, "flowCompeleted"), plantime, today);
            // Assignment by key: when two records of the row fall on the same day, also from
            // different plans, the one read later stays.
            row[*key] = UpkeepValue(name, planId, state, CellText(records, r, "id"), CellText(records, r, "pushbackId"));
        }
    }
}

}  // namespace

void GetUpkeepPlan(http::Context& c) {
    Handle(
        c,
        [&](Request& rq) {
            const JsonBody& body = rq.Body();
            std::string name = body.Text("name");
            int64_t offset = body.Int("offset");
            int64_t pagecount = body.Int("pagecount");
            std::string returntype = body.Text("returntype", "map");
            // Without a month the plan read binds the default text, which names no month.
            std::string month = body.Text("month", "map");
            logging::Info("GetUpkeepPlan ", c.ValuesText(), name, month);

            // Comes before the lookup, since the lookup, the page and the calendar reads all use
            // rq.Session().
            rq.Begin(db::Policy::BestEffort);
            auto named = restful::GetSqlByNameDBT(name, rq.Session());
            // An unknown name is answered as a success with null data, not as an error.
            if (named.sql.empty()) return rq.Answer(200, core::SUCCESS, nullptr);
            db::Params params = ParamsOf(body, named.params, UserName(c));
            if (returntype == "xlsx") {
                // The download's failures are logged and translated (the others are not).
                auto workbook = rq.Step(
                    [&] {
                        auto book = restful::QueryByXlsx(named.sql, params);
                        // The commit belongs to the step, so its failure is logged and translated
                        // like one of the export, and the file is handed over only afterwards.
                        rq.Commit();
                        return book;
                    },
                    [](const std::string& err) {
                        logging::Error("GetUpkeepPlan  err: ", err);
                        return geterrmsg(err);
                    });
                return rq.AnswerWith([&] {
                    c.AttachmentFile(workbook.TakeFile(), workbook.size(), restful::Workbook::kAttachmentName,
                                 restful::Workbook::kContentType);
                });
            }
            auto result = getDataBySqlT(named.sql, offset, pagecount, returntype, params, rq.Session());
            // Points into `result`, which therefore has to stay alive until the calendar loop is
            // done.
            const auto* paged = std::get_if<restful::PagedResult>(&result.shape());
            // The column shapes hold no row maps to add a calendar to.
            if (!paged) return rq.Answer(200, core::SUCCESS, result.ToJson());
            nlohmann::ordered_json payload = paged->ToJson();
            // Taken once, so that all rows are judged against the same day even if the request
            // runs past midnight.
            std::string today = Today();
            for (size_t r = 0; r < paged->rows.size(); ++r) {
                const db::Value& id = paged->rows.Cell(r, "id");
                // Joined by index: entry r of "list" must be row r of the result. A row with a
                // NULL id keeps its plain columns.
                if (!id.IsNull()) AddCalendar(payload["list"][r], id, month, rq.Session(), today);
            }
            rq.Answer(200, core::SUCCESS, payload);
        },
        ReplyError);  // untranslated, as this endpoint answers
}

}  // namespace api
