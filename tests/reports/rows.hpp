#pragma once

// Row sets built by hand, as the database would deliver them, for the shapers.
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "db/row_set.hpp"
#include "db/value.hpp"

namespace reportstest {

inline db::RowSet Rows(const std::vector<std::string>& names, std::initializer_list<std::vector<db::Value>> rows) {
    std::vector<db::Column> columns;
    for (const auto& n : names) columns.push_back(db::Column{n});
    db::RowSet set(std::make_shared<const db::Columns>(std::move(columns)));
    for (const auto& row : rows)
        for (const auto& v : row) set.cells().push_back(v);
    return set;
}

// A row set is move-only (its rows hold a share of a memory ceiling); a
// case of a table is copied by the test framework, and its rows with it.
inline db::RowSet CopyOf(const db::RowSet& rows) {
    db::RowSet copy(rows.columns());
    for (size_t r = 0; r < rows.size(); ++r)
        for (const auto& v : rows.row(r)) copy.cells().push_back(v);
    return copy;
}

}  // namespace reportstest
