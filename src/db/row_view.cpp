/*
 * Turns database values into light cell views and writes a row of them as JSON. RowViewSink::Take
 * passes a batch on row by row, making each cell with ViewOf. AppendRowMap writes one row as an
 * object, asking Pick which column answers for each key.
 */
#include "db/row_view.hpp"

#include <vector>

#include "core/json_writer.hpp"

namespace db {

void CellView::AppendJson(std::string& out) const {
    switch (kind) {
        case Value::Kind::Null: out += "null"; break;
        case Value::Kind::Int: core::json::AppendInt(out, num.i); break;
        case Value::Kind::Uint: core::json::AppendUint(out, num.u); break;
        case Value::Kind::Double: core::json::AppendDouble(out, num.d); break;
        case Value::Kind::Bool: out += num.b ? "true" : "false"; break;
        case Value::Kind::Text: core::json::AppendString(out, text); break;
        case Value::Kind::DateTime:
            out += '"';
            AppendRfc3339(out, time);
            out += '"';
            break;
    }
}

CellView ViewOf(const Value& v) {
    CellView c;
    c.kind = v.kind();
    switch (c.kind) {
        case Value::Kind::Null: break;
        case Value::Kind::Int: c.num.i = v.AsInt(); break;
        case Value::Kind::Uint: c.num.u = v.AsUint(); break;
        case Value::Kind::Double: c.num.d = v.AsDouble(); break;
        case Value::Kind::Bool: c.num.b = v.AsBool(); break;
        case Value::Kind::Text: c.text = v.AsText(); break;
        case Value::Kind::DateTime: c.time = v.AsDateTime(); break;
    }
    return c;
}

const CellView* Pick(RowView row, const RowMapKey& key) {
    const CellView* found = nullptr;
    // Later positions overwrite earlier ones: with positions 0, 2 and 5 where only 5 is null, the
    // cell at 2 wins. All null, or no positions, gives nullptr.
    for (size_t pos : key.positions) {
        if (!row[pos].IsNull()) found = &row[pos];
    }
    return found;
}

void AppendRowMap(std::string& out, const Columns& columns, RowView row) {
    out += '{';
    bool first = true;
    for (const RowMapKey& key : columns.keys) {
        const CellView* v = Pick(row, key);
        if (!v) continue;
        if (!first) out += ',';
        first = false;
        // No colon is added here, so jsonKey must already carry it along with the quotes.
        out += key.jsonKey;
        v->AppendJson(out);
    }
    out += '}';
}

void RowViewSink::Take(const RowSet& batch) {
    if (batch.empty()) return;
    // One buffer serves every row of the batch, so a sink must not keep the span past TakeRow.
    std::vector<CellView> row(batch.width());
    for (size_t r = 0; r < batch.size(); ++r) {
        for (size_t c = 0; c < row.size(); ++c) row[c] = ViewOf(batch.at(r, c));
        TakeRow(*batch.columns(), row);
    }
}

}  // namespace db
