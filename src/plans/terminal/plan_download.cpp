#include "plans/terminal/plan_download.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "boundary/runners.hpp"
#include "core/failure.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "db/session.hpp"
#include "db/text_rows.hpp"
#include "http/context.hpp"
#include "restful/statement_lookup.hpp"

namespace plans {

namespace {

std::string TrimLower(const std::string& s) {
    auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    std::string t = s.substr(b, s.find_last_not_of(' ') - b + 1);
    for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return t;
}

// The detail rows of one plan; null when they cannot be read.
nlohmann::ordered_json DetailRows(db::Session& session, const restful::NamedSql& detail, const db::RowSet& master,
                                  size_t r) {
    if (detail.sql.empty()) return nullptr;
    db::Params params;
    for (const auto& name : boundary::ParamNames(detail.params)) {
        params.emplace_back(master.Cell(r, TrimLower(name)));
    }
    // Tolerated: a plan whose lines cannot be read goes out without them.
    try {
        return db::TextRowsJson(db::QueryText(session, detail.sql, params));
    } catch (const db::DbError& err) {
        if (err.EndsTransaction()) throw;  // nothing more may run in this transaction
        return nullptr;
    }
}

// Marks the listed plans as fetched.
void MarkFetched(db::Session& session, const db::RowSet& rows) {
    for (size_t r = 0; r < rows.size(); ++r) {
        const db::Value& plan = rows.Cell(r, "projuctid");
        if (plan.IsNull()) continue;
        session.Run("update downloadedplan set  havebutton = 1 where id = ? and pastureid = ? ",
                    db::Params{plan, rows.Cell(r, "pastureid")});
    }
}

}  // namespace

void GetRJSBData(http::Context& c) {
    // Every failure answers its text with code core::ERROR; nothing goes to the console.
    boundary::Handle(
        c,
        [](boundary::Request& rq) {
            const boundary::JsonBody& body = rq.Body();
            std::string name = body.Text("name");
            std::string name1 = body.Text("name1");
            int64_t offset = body.Int("offset");
            int64_t plancount = body.Int("plancount");
            std::string returntype = body.Text("returntype", "map");
            std::string month = body.Text("month");
            http::Context& c = rq.context();
            logging::Info("GetRJSBData", c.ValuesText(), name, month);

            rq.Begin(db::Policy::AllOrNothing);
            db::Session& session = rq.Session();
            restful::NamedSql master = restful::GetSqlByNameDBT(name, session);
            restful::NamedSql detail = restful::GetSqlByNameDBT(name1, session);
            if (master.sql.empty()) return rq.Answer(200, core::SUCCESS, nullptr);
            db::Params params;
            if (body.Has("parammaps")) {
                params = boundary::ParamsByName(master.params, body.Get("parammaps"), boundary::UserName(c));
            }
            boundary::QueryResult result = boundary::getDataBySqlT(master.sql, offset, plancount, returntype, params, session);
            nlohmann::ordered_json payload = result.ToJson();

            // The column shapes carry no row objects: their plans get no lines and no mark.
            if (const auto* paged = std::get_if<restful::PagedResult>(&result.shape())) {
                const db::RowSet& rows = paged->rows;
                for (size_t r = 0; r < rows.size(); ++r) {
                    payload["list"][r]["arrList"] = DetailRows(session, detail, rows, r);
                }
                // Tolerated: a failed mark takes back every mark of the request; the reply stays.
                auto failure = core::FailureText([&] {
                    MarkFetched(session, rows);
                    rq.Commit();
                });
                if (failure) {
                    logging::Error("GetRJSBData mark err: ", *failure);
                    rq.Rollback();
                }
            }
            rq.Answer(200, core::SUCCESS, payload);
        },
        boundary::ReplyError);
}

}  // namespace plans
