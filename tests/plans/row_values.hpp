#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/row_set.hpp"

// Short reads of one cell for the tests' checks: NULL, a missing column or a
// value that is no number reads 0 or "".
namespace plans {

inline double RowDouble(const db::RowSet& rows, size_t r, std::string_view column) {
    return rows.Cell(r, column).As<double>(0.0);
}

inline int64_t RowInt(const db::RowSet& rows, size_t r, std::string_view column) {
    return rows.Cell(r, column).As<int64_t>(0);
}

inline std::string RowText(const db::RowSet& rows, size_t r, std::string_view column) {
    return rows.Cell(r, column).As<std::string>("");
}

}  // namespace plans
