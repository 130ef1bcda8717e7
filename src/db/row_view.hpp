#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "db/date_time.hpp"
#include "db/row_set.hpp"
#include "db/value.hpp"

namespace db {

// One cell of a row as the reader holds it, valid until the next row is read:
// a text is seen where the client library put it, not copied.
struct CellView {
    Value::Kind kind = Value::Kind::Null;
    union {
        int64_t i;
        uint64_t u;
        double d;
        bool b;
    } num{};
    DateTime time;
    std::string_view text;

    bool IsNull() const { return kind == Value::Kind::Null; }
    // The JSON of the value the cell holds, as Value::AppendJson writes it.
    void AppendJson(std::string& out) const;
};

using RowView = std::span<const CellView>;

CellView ViewOf(const Value& v);

// The row-map cell of a name: its last non-null column, or nullptr.
const CellView* Pick(RowView row, const RowMapKey& key);

// The row as a row map: {"name": value, ...}, keys in byte order, NULL absent.
void AppendRowMap(std::string& out, const Columns& columns, RowView row);

// A sink that takes each row as soon as it is read, its cells still in the
// reader's buffers, so that nothing is copied on the way to its text. Rows
// that come as values (the text protocol) reach it the same way.
class RowViewSink : public RowSink {
public:
    virtual void TakeRow(const Columns& columns, RowView row) = 0;
    void Take(const RowSet& batch) final;
};

}  // namespace db
