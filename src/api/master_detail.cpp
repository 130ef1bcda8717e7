/*
 * Answers a page of master rows, each with a list of detail rows nested in it. Both statements are
 * looked up by name; the master runs once for the page, and the detail then runs once per master
 * row with that row's columns as its parameters. The lookups and queries share one session, so a
 * page of 50 rows can cost 50 detail queries in the same transaction.
 */
#include "api/master_detail.hpp"

#include <variant>

#include <nlohmann/json.hpp>

#include "boundary/json_body.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "boundary/runners.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "db/text_rows.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "restful/statement_lookup.hpp"

using boundary::Handle;
using boundary::JsonBody;
using boundary::ParamNames;
using boundary::ParamsByName;
using boundary::QueryResult;
using boundary::ReplyError;
using boundary::Request;
using boundary::UserName;
using boundary::getDataBySqlT;

namespace api {

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters stay intact.
std::string Lower(std::string s) {
    for (char& ch : s) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return s;
}

// The detail values of one master row: its column under each parameter name,
// lower-cased; NULL where the row has none.
db::Params DetailValues(const db::RowSet& rows, size_t r, const std::vector<std::string>& names) {
    db::Params out;
    out.reserve(names.size());
    for (const std::string& name : names) {
        // The parameter keeps its spelling and only the column lookup is lower-cased: a parameter
        // "CowId" reads the column "cowid".
        out.push_back(db::Named(name, rows.Cell(r, Lower(name))));
    }
    return out;
}

// Fills "arrList" on every row of the master page. A failed detail counts as
// no list, unless it ended the transaction: that is thrown.
void AddDetails(nlohmann::ordered_json& page, const db::RowSet& rows, const restful::NamedSql& detail,
                db::Session& session) {
    nlohmann::ordered_json& list = page["list"];
    // Indexing adds a null "list" when the page has none, so this test also covers a missing key.
    if (!list.is_array()) return;
    std::vector<std::string> names = ParamNames(detail.params);
    // `rows` and `list` are the same page in two forms, paired by index; the shorter one bounds
    // the loop.
    for (size_t r = 0; r < rows.size() && r < list.size(); ++r) {
        // Stays null without a detail statement or after a failed one, so each row visited gets
        // the "arrList" key either way.
        nlohmann::ordered_json details = nullptr;
        if (!detail.sql.empty()) {
            try {
                details = db::TextRowsJson(db::QueryText(session, detail.sql, DetailValues(rows, r, names)));
            } catch (const db::DbError& err) {
                // Once the transaction has ended, later details would no longer run within it;
                // other errors cost only this row's list.
                if (err.EndsTransaction()) throw;
            }
        }
        list[r]["arrList"] = std::move(details);
    }
}

}  // namespace

void GetArrList(http::Context& c) {
    Handle(
        c,
        [&](Request& rq) {
            const JsonBody& body = rq.Body();
            std::string name = body.Text("name");
            std::string name1 = body.Text("name1");
            int64_t offset = body.Int("offset");
            int64_t pagecount = body.Int("pagecount");
            std::string returntype = body.Text("returntype", "map");
            logging::Info("GetArrList", c.ValuesText(), name);
            // Must come before the lookups, which already read through this session.
            rq.Begin(db::Policy::BestEffort);
            auto master = restful::GetSqlByNameDBT(name, rq.Session());
            auto detail = restful::GetSqlByNameDBT(name1, rq.Session());
            // An empty master statement is answered as a success with null, before any query of
            // the page runs.
            if (master.sql.empty()) return rq.Answer(200, core::SUCCESS, nullptr);
            db::Params params;
            // Without "parammaps" the master runs with an empty parameter list.
            if (body.Has("parammaps")) params = ParamsByName(master.params, rq.ParamMaps().value(), UserName(c));
            QueryResult result = getDataBySqlT(master.sql, offset, pagecount, returntype, params, rq.Session());
            nlohmann::ordered_json payload = result.ToJson();
            // Only the paged map has rows to hang the details on.
            if (std::holds_alternative<restful::PagedResult>(result.shape())) {
                // The details go into the JSON payload, while their parameters are read from the
                // rows still held by `result`.
                AddDetails(payload, result.rows(), detail, rq.Session());
            }
            rq.Answer(200, core::SUCCESS, payload);
        },
        ReplyError);
}

}  // namespace api
