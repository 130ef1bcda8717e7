/*
 * Sends one statement and takes its first result off the connection row by row. A row goes one of
 * three ways: as views to a RowViewSink, in batches to a plain sink, or into the returned Result
 * under a HeldRowsMeter when there is no sink. Client calls that may wait run through Await. Once
 * the first result is read to its end and freed, DrainResults takes the ones that follow, since
 * the connection accepts no new statement before that.
 */
#include "db/text_query.hpp"

#include <memory>
#include <optional>

#include "core/yield_point.hpp"
#include "db/db_error.hpp"
#include "db/held_rows.hpp"
#include "db/nonblocking.hpp"
#include "db/row_view.hpp"

namespace db {

void DrainResults(MYSQL* conn) {
    while (mysql_more_results(conn)) {
        // Zero means another result is ready, -1 that none is left, and a positive value an error.
        int rc = Await(mysql_next_result_start, mysql_next_result_cont, conn);
        if (rc > 0) throw ErrorOf(conn);
        if (rc < 0) break;
        // A null result without an error is a statement that returned no rows, which leaves
        // nothing to free.
        if (MYSQL_RES* res = Await(mysql_store_result_start, mysql_store_result_cont, conn)) {
            Await(mysql_free_result_start, mysql_free_result_cont, res);
        } else if (mysql_errno(conn) != 0) {
            throw ErrorOf(conn);
        }
    }
}

Result RunText(MYSQL* conn, std::string_view sql, RowSink* sink) {
    if (Await(mysql_real_query_start, mysql_real_query_cont, conn, sql.data(), sql.size()) != 0) throw ErrorOf(conn);
    Result result;
    std::optional<HeldRowsMeter> held;
    // The rows stay on the connection until fetched, so no other command can run on it before the
    // last one is read.
    MYSQL_RES* res = mysql_use_result(conn);
    if (res) {
        unsigned count = mysql_num_fields(res);
        MYSQL_FIELD* fields = mysql_fetch_fields(res);
        std::vector<Column> list;
        list.reserve(count);
        for (unsigned i = 0; i < count; ++i) list.push_back(ColumnOf(fields[i]));
        auto columns = std::make_shared<const Columns>(std::move(list));
        result.rows = RowSet(columns);
        auto& cells = result.rows.cells();
        auto* viewSink = dynamic_cast<RowViewSink*>(sink);
        if (!sink) held.emplace(result.rows);
        bool keep = true;
        // One set of views serves all rows, and their texts point into client memory that the next
        // fetch may overwrite, so a sink has to finish with them inside TakeRow.
        std::vector<CellView> views(viewSink ? count : 0);
        while (MYSQL_ROW row = Await(mysql_fetch_row_start, mysql_fetch_row_cont, res)) {
            unsigned long* lengths = mysql_fetch_lengths(res);
            if (viewSink) {
                // The texts as the client library holds them, not copied.
                for (unsigned i = 0; i < count; ++i) {
                    CellView& v = views[i];
                    if (!row[i]) {
                        v.kind = Value::Kind::Null;
                        continue;
                    }
                    v.text = std::string_view(row[i], lengths[i]);
                    v.kind = columns->list[i].IsDateTime() && ParseDateTime(v.text, v.time) ? Value::Kind::DateTime
                                                                                           : Value::Kind::Text;
                }
                viewSink->TakeRow(*columns, views);
                continue;
            }
            // Refused rows: the rest is read and dropped, so that the statement ends.
            for (unsigned i = 0; keep && i < count; ++i) {
                if (!row[i]) {
                    // NULL takes a cell too: each kept row adds exactly count cells to one flat
                    // list, and a gap would shift the values after it.
                    cells.emplace_back();
                    continue;
                }
                std::string_view text(row[i], lengths[i]);
                DateTime t;
                if (columns->list[i].IsDateTime() && ParseDateTime(text, t)) {
                    cells.emplace_back(t);
                } else {
                    cells.emplace_back(text);
                    if (held) held->Text(text.size());
                }
            }
            if (held && keep) keep = held->RowDone();
            if (sink && result.rows.size() >= RowSink::kBatchRows) {
                sink->Take(result.rows);
                cells.clear();
            }
            // A stored result is fetched without a wait: a long one is long work.
            core::YieldPoint();
        }
        // A null row means either the end or a failed fetch. The error is captured before the free
        // and thrown after it, so a failed read still releases the result.
        bool failed = mysql_errno(conn) != 0;
        DbError err = failed ? ErrorOf(conn) : DbError(0, "");
        Await(mysql_free_result_start, mysql_free_result_cont, res);
        if (failed) throw err;
        if (sink && !result.rows.empty()) {
            sink->Take(result.rows);
            cells.clear();
        }
    } else if (mysql_field_count(conn) != 0) {
        throw ErrorOf(conn);
    } else {
        result.rowsAffected = mysql_affected_rows(conn);
        result.lastInsertId = mysql_insert_id(conn);
        if (result.rowsAffected == static_cast<unsigned long long>(-1)) result.rowsAffected = 0;
    }
    DrainResults(conn);
    // Refused only now, the result read to its end: the connection stays usable.
    if (held) held->Finish();
    return result;
}

}  // namespace db
