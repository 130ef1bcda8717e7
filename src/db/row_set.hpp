#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/memory_ceiling.hpp"
#include "db/value.hpp"

// The client library's column description, known here by name only.
struct st_mysql_field;

namespace db {

struct Column {
    std::string name;
    int type = 6;  // the client library's enum_field_types; 6 is MYSQL_TYPE_NULL
    unsigned flags = 0;
    unsigned decimals = 0;
    unsigned charset = 0;

    bool IsUnsigned() const;
    bool IsBinary() const { return charset == 63; }
    // DATE, DATETIME, TIMESTAMP: delivered as date-times in every mode.
    bool IsDateTime() const;
    // DATE alone.
    bool IsDate() const;
    // The database type name as the client reports it: "BIGINT", "UNSIGNED INT",
    // "DECIMAL", "VARCHAR", "TEXT", "DATETIME", ...
    std::string_view TypeName() const;
};

Column ColumnOf(const st_mysql_field& field);

// The names of a result in row-map form: each distinct column name once, in
// ascending byte order, with the positions that carry it (a later non-null
// column wins over an earlier one of the same name).
struct RowMapKey {
    std::string name;
    std::string jsonKey;  // the name written as a JSON string and ':'
    std::vector<size_t> positions;
    size_t firstPosition = 0;
};

struct Columns {
    std::vector<Column> list;
    std::vector<RowMapKey> keys;  // sorted by name

    explicit Columns(std::vector<Column> columns);
    size_t size() const { return list.size(); }
};

// The rows of one result: plain values that outlive the connection.
class RowSet {
public:
    RowSet() = default;
    explicit RowSet(std::shared_ptr<const Columns> columns) : columns_(std::move(columns)) {}

    const std::shared_ptr<const Columns>& columns() const { return columns_; }
    size_t width() const { return columns_ ? columns_->size() : 0; }
    size_t size() const { return width() == 0 ? 0 : cells_.size() / width(); }
    bool empty() const { return size() == 0; }

    std::span<const Value> row(size_t r) const { return {cells_.data() + r * width(), width()}; }
    const Value& at(size_t r, size_t c) const { return cells_[r * width() + c]; }

    // The row-map value of a column name in row r: nullptr when absent (NULL
    // or no such column).
    const Value* Get(size_t r, std::string_view name) const;
    const Value* Get(size_t r, const RowMapKey& key) const;
    // The same as a value: a null one when absent, for typed access
    // (rows.Cell(r, "lweight").As<double>(0.0)).
    const Value& Cell(size_t r, std::string_view name) const;
    const Value& Cell(size_t r, const RowMapKey& key) const;

    // Row r as a row map: {"name": value, ...}, keys in byte order, NULL absent.
    void AppendRowMap(std::string& out, size_t r) const;
    // Every row as a row map in a JSON list ("[]" when there are none).
    void AppendRowMaps(std::string& out) const;
    nlohmann::ordered_json RowMapJson(size_t r) const;

    // For the readers that fill a row set.
    std::vector<Value>& cells() { return cells_; }
    void Reserve(size_t rows) { cells_.reserve(rows * width()); }
    // What the rows hold of the ceiling on rows kept whole (db/held_rows.hpp),
    // given back with them.
    core::MemoryShare& memory() { return memory_; }

private:
    std::shared_ptr<const Columns> columns_;
    std::vector<Value> cells_;
    core::MemoryShare memory_;
};

// Takes the rows of a result a batch at a time as they are read, so that a
// large result is never held whole. A batch holds at most kBatchRows rows and
// is emptied after the call. What Take throws ends the read (the connection
// is then closed, having a result half read).
class RowSink {
public:
    static constexpr size_t kBatchRows = 256;
    virtual ~RowSink() = default;
    virtual void Take(const RowSet& batch) = 0;
};

// What one statement gave: its rows (when it returns any) and the counts of a
// change.
struct Result {
    RowSet rows;
    uint64_t lastInsertId = 0;
    uint64_t rowsAffected = 0;
};

}  // namespace db
