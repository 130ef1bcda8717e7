#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/row_set.hpp"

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

// The names of the first row in the two column shapes.
std::vector<size_t> FirstRowNames(const db::RowSet& rows, bool columnOrder);

}  // namespace restful
