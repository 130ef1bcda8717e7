/*
 * Turns query rows into reply JSON in two forms that must agree: text appended to a string, and an
 * ordered_json tree with the same keys in the same order. The paged, column and row-array results
 * share one tail for the message and the paging, and the column shapes take their names from the
 * first row. The streamed result builds its text as TakeRow is called for each row, hands it on in
 * pieces, and needs Finish after the last row to close the list and add the tail. Long loops yield
 * on the way, so a big reply does not hold its thread throughout.
 */
#include "restful/query_results.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "core/yield_point.hpp"

namespace restful {

namespace {

// The keys after "list"/"lists": "message", then the paging in byte order.
void AppendTail(std::string& out, const Paging& p) {
    // The text starts with a comma, so the caller must have written a member already; the last
    // brace closes the object the caller opened.
    out += ",\"message\":\"ok\"";
    if (p.paged) {
        out += ",\"pageNum\":";
        core::json::AppendDouble(out, p.pageNum);
    }
    out += ",\"pageSize\":";
    core::json::AppendInt(out, p.pageSize);
    if (p.paged) {
        out += ",\"pages\":";
        core::json::AppendDouble(out, p.pages);
    }
    out += ",\"total\":";
    core::json::AppendInt(out, p.total);
    out += '}';
}

// The tree form of AppendTail. ordered_json keeps insertion order, so these assignments must stay
// in the order AppendTail writes its keys.
void AddTail(nlohmann::ordered_json& obj, const Paging& p) {
    obj["message"] = "ok";
    if (p.paged) obj["pageNum"] = p.pageNum;
    obj["pageSize"] = p.pageSize;
    if (p.paged) obj["pages"] = p.pages;
    obj["total"] = p.total;
}

// {"code":0,"columnsname":[names],"list":[ of the row-array shape.
void AppendRowArrayHead(std::string& out, const std::vector<db::RowMapKey>* keys, const std::vector<size_t>& names) {
    // A null `keys` is allowed only with empty `names`, as only the loop reads it.
    out += "{\"code\":0,\"columnsname\":[";
    for (size_t n = 0; n < names.size(); ++n) {
        if (n) out += ',';
        core::json::AppendString(out, (*keys)[names[n]].name);
    }
    out += "],\"list\":[";
}

// Row r as the list of its values under `names`.
void AppendRowArray(std::string& out, const db::RowSet& rows, size_t r, const std::vector<size_t>& names) {
    const auto& keys = rows.columns()->keys;
    out += '[';
    // Each name gets an entry, so values match "columnsname" by index even where this row lacks
    // one.
    for (size_t n = 0; n < names.size(); ++n) {
        if (n) out += ',';
        rows.Cell(r, keys[names[n]]).AppendJson(out);
    }
    out += ']';
}

}  // namespace

// Picks the keys that are not NULL in row 0; without columnOrder they stay in the order of `keys`.
// With keys a, b, c first at positions 2, 0, 1 and b NULL, the result is {0, 2}, and columnOrder
// turns it into {2, 0}: c, then a.
std::vector<size_t> FirstRowNames(const db::RowSet& rows, bool columnOrder) {
    std::vector<size_t> names;
    if (rows.empty()) return names;
    const auto& keys = rows.columns()->keys;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (!rows.Cell(0, keys[k]).IsNull()) names.push_back(k);
    }
    if (columnOrder) {
        std::sort(names.begin(), names.end(),
                  [&](size_t a, size_t b) { return keys[a].firstPosition < keys[b].firstPosition; });
    }
    return names;
}

void PagedResult::AppendJson(std::string& out) const {
    out += "{\"code\":0,\"list\":";
    // No rows give null rather than an empty list; ToJson and the streamed map keep the same rule.
    if (rows.empty()) {
        out += "null";
    } else {
        rows.AppendRowMaps(out);
    }
    AppendTail(out, paging);
}

std::string PagedResult::Json() const {
    std::string out;
    AppendJson(out);
    return out;
}

nlohmann::ordered_json PagedResult::ToJson() const {
    nlohmann::ordered_json obj = {{"code", 0}};
    if (rows.empty()) {
        obj["list"] = nullptr;
    } else {
        // `list` refers into obj, so it is filled before AddTail adds keys, which may move the
        // members.
        auto& list = obj["list"] = nlohmann::ordered_json::array();
        for (size_t r = 0; r < rows.size(); ++r) list.push_back(rows.RowMapJson(r));
    }
    AddTail(obj, paging);
    return obj;
}

namespace {

// The column map's text into `out`; `piece` is offered it after each value.
template <class Piece>
void WriteColumns(const ColumnResult& result, std::string& out, Piece piece) {
    const db::RowSet& rows = result.rows;
    out += "{\"code\":0,\"lists\":{";
    // columns() may be null; `names` must be empty then, so that `keys` is not followed.
    const auto* keys = rows.columns() ? &rows.columns()->keys : nullptr;
    // Columns outside, rows inside: rows (1, 2) and (3, 4) under a and b become
    // "a":[1,3],"b":[2,4]. This is why the rows must all be held before the text starts.
    for (size_t n = 0; n < result.names.size(); ++n) {
        const db::RowMapKey& key = (*keys)[result.names[n]];
        if (n) out += ',';
        // jsonKey brings its own quotes and colon, so the array can open right after it.
        out += key.jsonKey;
        out += '[';
        for (size_t r = 0; r < rows.size(); ++r) {
            if (r) out += ',';
            rows.Cell(r, key).AppendJson(out);
            // The callback may send and empty `out` here, so later steps must only append and not
            // look back at earlier text.
            piece(out);
        }
        out += ']';
    }
    out += '}';
    AppendTail(out, result.paging);
}

}  // namespace

void ColumnResult::AppendJson(std::string& out) const {
    WriteColumns(*this, out, [](std::string&) { core::YieldPoint(); });
}

void ColumnResult::WriteJson(core::TextOut& out) const {
    std::string piece;
    WriteColumns(*this, piece, [&out](std::string& text) {
        // The size is checked after a whole value, so a piece can pass kPieceBytes by that value's
        // length.
        if (text.size() < StreamedResult::kPieceBytes) return core::YieldPoint();
        out.Write(text);
        text.clear();
        core::YieldIfDue();
    });
    // The closing brackets and the tail come after the last callback, so there is always a rest to
    // send.
    out.Write(piece);
}

std::string ColumnResult::Json() const {
    std::string out;
    AppendJson(out);
    return out;
}

nlohmann::ordered_json ColumnResult::ToJson() const {
    nlohmann::ordered_json obj = {{"code", 0}};
    auto& lists = obj["lists"] = nlohmann::ordered_json::object();
    for (size_t k : names) {
        const db::RowMapKey& key = rows.columns()->keys[k];
        // Fetched anew for each column, since a new key may move the earlier arrays. `lists`
        // itself stays valid because obj gains no key before AddTail.
        auto& list = lists[key.name] = nlohmann::ordered_json::array();
        for (size_t r = 0; r < rows.size(); ++r) list.push_back(rows.Cell(r, key).ToJson());
    }
    AddTail(obj, paging);
    return obj;
}

void RowArrayResult::AppendJson(std::string& out) const {
    AppendRowArrayHead(out, rows.columns() ? &rows.columns()->keys : nullptr, names);
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r) out += ',';
        AppendRowArray(out, rows, r, names);
        core::YieldPoint();
    }
    out += ']';
    AppendTail(out, paging);
}

std::string RowArrayResult::Json() const {
    std::string out;
    AppendJson(out);
    return out;
}

nlohmann::ordered_json RowArrayResult::ToJson() const {
    nlohmann::ordered_json obj = {{"code", 0}};
    // Built apart: a reference into obj would dangle once obj grows.
    auto columns = nlohmann::ordered_json::array();
    auto list = nlohmann::ordered_json::array();
    for (size_t k : names) columns.push_back(rows.columns()->keys[k].name);
    for (size_t r = 0; r < rows.size(); ++r) {
        auto row = nlohmann::ordered_json::array();
        for (size_t k : names) row.push_back(rows.Cell(r, rows.columns()->keys[k]).ToJson());
        list.push_back(std::move(row));
    }
    obj["columnsname"] = std::move(columns);
    obj["list"] = std::move(list);
    AddTail(obj, paging);
    return obj;
}

// Runs once, on the first row: writes the head and, for the row arrays, settles the names for the
// whole reply by the same rule as FirstRowNames in column order.
void StreamedResult::Begin(const db::Columns& columns, db::RowView first) {
    // Room for a usual page at once, rather than growing to it step by step.
    piece_.reserve(4096);
    if (shape_ == Shape::Map) {
        piece_ += "{\"code\":0,\"list\":[";
    } else {
        names_.clear();
        for (size_t k = 0; k < columns.keys.size(); ++k) {
            if (db::Pick(first, columns.keys[k])) names_.push_back(k);
        }
        std::sort(names_.begin(), names_.end(), [&](size_t a, size_t b) {
            return columns.keys[a].firstPosition < columns.keys[b].firstPosition;
        });
        AppendRowArrayHead(piece_, &columns.keys, names_);
    }
}

void StreamedResult::TakeRow(const db::Columns& columns, db::RowView row) {
    // Begin needs the count still at 0. The first row then raises it to 1 without a comma, and
    // each later row finds it above 0 and writes one.
    if (rows_ == 0) Begin(columns, row);
    if (rows_++ > 0) piece_ += ',';
    if (shape_ == Shape::Map) {
        db::AppendRowMap(piece_, columns, row);
    } else {
        piece_ += '[';
        for (size_t n = 0; n < names_.size(); ++n) {
            if (n) piece_ += ',';
            // A later row may lack a value the first row had; it still fills its slot with null,
            // or the values after it would shift to the wrong names.
            const db::CellView* v = db::Pick(row, columns.keys[names_[n]]);
            if (v) {
                v->AppendJson(piece_);
            } else {
                piece_ += "null";
            }
        }
        piece_ += ']';
    }
    // Checked only after a full row, so a row is never split by a flush and a piece may run past
    // the limit.
    if (piece_.size() >= kPieceBytes) {
        Flush();
    } else {
        // A piece takes the io thread far beyond a slice when the machine is loaded.
        core::YieldPoint();
    }
}

void StreamedResult::Finish(const Paging& paging) {
    // Without rows Begin never ran, so the head is written here too, in the form each shape uses
    // for an empty result.
    if (rows_ == 0) {
        piece_ += shape_ == Shape::Map ? "{\"code\":0,\"list\":null" : "{\"code\":0,\"columnsname\":[],\"list\":[]";
    } else {
        piece_ += ']';
    }
    AppendTail(piece_, paging);
    out_.Write(piece_);
    piece_.clear();
}

void StreamedResult::Flush() {
    out_.Write(piece_);
    piece_.clear();
    // A piece is hundreds of rows' worth of work: a look at the clock costs nothing beside it.
    core::YieldIfDue();
}

const db::Value* TypedRows::Get(size_t r, std::string_view name) const {
    if (!rows.columns()) return nullptr;
    const auto& keys = rows.columns()->keys;
    // The binary search needs `keys` sorted by name in byte order.
    auto it = std::lower_bound(keys.begin(), keys.end(), name,
                               [](const db::RowMapKey& k, std::string_view n) { return k.name < n; });
    // lower_bound stops at the first name not below the one asked for: b among a and c lands on c,
    // so equality is still to be tested. Null means no such column, while a NULL value still gives
    // a pointer.
    if (it == keys.end() || it->name != name) return nullptr;
    return &rows.at(r, it->positions.back());
}

void TypedRows::AppendJson(std::string& out) const {
    out += '[';
    // With no rows the loop does not touch columns(), and the text is "[]".
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r) out += ',';
        out += '{';
        bool first = true;
        for (const db::RowMapKey& key : rows.columns()->keys) {
            if (!first) out += ',';
            first = false;
            out += key.jsonKey;
            rows.at(r, key.positions.back()).AppendJson(out);
        }
        out += '}';
        core::YieldPoint();
    }
    out += ']';
}

std::string TypedRows::Json() const {
    std::string out;
    AppendJson(out);
    return out;
}

nlohmann::ordered_json TypedRows::ToJson() const {
    auto list = nlohmann::ordered_json::array();
    for (size_t r = 0; r < rows.size(); ++r) {
        nlohmann::ordered_json obj = nlohmann::ordered_json::object();
        // The last position of a repeated name counts, as in Get and AppendJson: for positions 0
        // and 3 it is 3.
        for (const db::RowMapKey& key : rows.columns()->keys) obj[key.name] = rows.at(r, key.positions.back()).ToJson();
        list.push_back(std::move(obj));
    }
    return list;
}

}  // namespace restful
