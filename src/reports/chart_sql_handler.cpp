/*
 * Answers a user chart request by reading its definition, looking up the table's columns and
 * running the statement built from both. The catalogue query goes through the shared engine,
 * before the session gets its time limit and transaction, so a refused definition or name never
 * starts one. The two callbacks of ExecSQL share the flag `began`, which tells the failure
 * callback how far the work had come.
 */
#include "reports/chart_sql_handler.hpp"

#include "boundary/request_boundary.hpp"
#include "core/console.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"
#include "db/text_rows.hpp"
#include "reports/content_object.hpp"
#include "reports/report_time_limit.hpp"

namespace reports {

namespace {

// The columns of one table or view of the current database.
constexpr const char* kCatalogueSql =
    "SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.COLUMNS"
    " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION";

// Content that cannot be read is both printed to the console and thrown, so the caller gets the
// reason too.
ChartDefinition DefinitionOf(const boundary::JsonBody& body) {
    ContentObject content = BodyContentObject(body.Get("content"), !body.Has("content"));
    if (!content.object) {
        core::WriteOut(ContentErrorLine("JsonToMapDemo err: ", content.error));
        throw DefinitionRefused("chart definition refused: content is not a JSON object: " + content.error);
    }
    return ReadDefinition(*content.object);
}

}  // namespace

// No rows leave the table and columns empty, which BuildStatement refuses as an unknown table.
Catalogue CatalogueOf(const db::RowSet& columns) {
    Catalogue out;
    for (size_t r = 0; r < columns.size(); ++r) {
        // The catalogue compares names without regard to case; the table must match as spelled.
        out.table = columns.at(r, 0).ToText();
        out.columns.push_back(columns.at(r, 1).ToText());
    }
    return out;
}

void ExecSQL(http::Context& c) {
    bool began = false;
    boundary::Handle(
        c,
        [&](boundary::Request& rq) {
            const boundary::JsonBody& body = rq.Body();
            ChartDefinition def = DefinitionOf(body);
            // The table name is bound as a value here; only after the catalogue confirms it is it
            // written into a statement.
            db::Params name{def.dataSrc};
            Catalogue catalogue = CatalogueOf(boundary::SharedEngine().Query(kCatalogueSql, name));
            ChartStatement st = BuildStatement(def, catalogue, body.Text("pastureid"));
            // Cut at farmEnd, the line shows the selected columns, table and farm condition with
            // its placeholder, but no filters or bound values.
            core::ConsoleLine(std::to_string(def.filterCount) + " " + st.sql.substr(0, st.farmEnd));
            // Set before the time limit and Begin, so a failure in either, or in the query, is
            // logged below.
            began = true;
            LimitReportStatements(rq.Session());
            rq.Begin(db::Policy::AllOrNothing);
            std::string rows;
            db::AppendTextRowMaps(rows, rq.Session().Query(st.sql, st.values));
            rq.AnswerRaw(200, core::SUCCESS, rows);
        },
        [&](boundary::Request& rq, const boundary::StepFailed& f) {
            if (began) logging::Error("tx.Begin 事务启动失败__error:", f.what());
            boundary::ReplyError(rq, f);
        });
}

}  // namespace reports
