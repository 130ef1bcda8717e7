#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/text_out.hpp"
#include "db/row_set.hpp"
#include "db/row_view.hpp"

namespace restful {

// What the paged functions compute besides the rows.
struct Paging {
    int64_t total = 0;
    int64_t pageSize = 0;
    bool paged = false;  // page size above 0: "pages" and "pageNum" are written
    double pages = 0;
    double pageNum = 0;
};

// {"code":0,"list":[row maps] or null,"message":"ok","pageNum","pageSize","pages","total"}
struct PagedResult {
    db::RowSet rows;
    Paging paging;

    void AppendJson(std::string& out) const;
    std::string Json() const;
    nlohmann::ordered_json ToJson() const;
};

// {"code":0,"lists":{column: [values]},"message":"ok",...}: columns named by
// the first row (a column that is NULL there is left out), null where a later
// row lacks one.
struct ColumnResult {
    db::RowSet rows;
    Paging paging;
    std::vector<size_t> names;  // indexes into rows.columns()->keys, in byte order

    void AppendJson(std::string& out) const;
    // The same text to `out` in pieces, never whole: a column lists every
    // row, so the rows are held, but not their text as well.
    void WriteJson(core::TextOut& out) const;
    std::string Json() const;
    nlohmann::ordered_json ToJson() const;
};

// {"code":0,"columnsname":[names],"list":[[values]],"message":"ok",...}: names
// from the first row in the statement's column order, every row in that order.
struct RowArrayResult {
    db::RowSet rows;
    Paging paging;
    std::vector<size_t> names;  // indexes into rows.columns()->keys, in column order

    void AppendJson(std::string& out) const;
    std::string Json() const;
    nlohmann::ordered_json ToJson() const;
};

// The typed row list of QueryByMapMenu: every column present (NULL as null),
// values typed by getValue; written as a list of maps ("[]" when empty).
struct TypedRows {
    db::RowSet rows;

    // The value of a column name in row r (the last column of that name).
    const db::Value* Get(size_t r, std::string_view name) const;
    void AppendJson(std::string& out) const;
    std::string Json() const;
    nlohmann::ordered_json ToJson() const;
};

// The paged result map or the row-array result map written as its rows are
// read: each row goes from the reader's buffers straight to its text, which
// goes to `out` in pieces of about kPieceBytes and is never held whole. The
// text is the one PagedResult or RowArrayResult would write. Between pieces
// the io thread serves its other connections.
class StreamedResult final : public db::RowViewSink {
public:
    enum class Shape { Map, ListList };
    static constexpr size_t kPieceBytes = 64 * 1024;

    StreamedResult(Shape shape, core::TextOut& out) : shape_(shape), out_(out) {}

    void TakeRow(const db::Columns& columns, db::RowView row) override;
    // Once the rows are read: the rest of the map, and the last piece out.
    void Finish(const Paging& paging);
    int64_t Rows() const { return rows_; }
    Shape shape() const { return shape_; }

private:
    void Begin(const db::Columns& columns, db::RowView first);
    void Flush();

    Shape shape_;
    core::TextOut& out_;
    std::string piece_;
    int64_t rows_ = 0;
    std::vector<size_t> names_;  // the row-array shape's, from the first row
};

// The names of the first row in the two column shapes.
std::vector<size_t> FirstRowNames(const db::RowSet& rows, bool columnOrder);

}  // namespace restful
