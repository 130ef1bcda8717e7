/*
 * Each reader looks up one cell and converts it with a fixed fallback, so RowReader::Read can fill
 * a record without checking for NULL.
 */
#include "plans/row_values.hpp"

namespace plans {

double RowDouble(const db::RowSet& rows, size_t r, std::string_view column) {
    return rows.Cell(r, column).As<double>(0.0);
}

int64_t RowInt(const db::RowSet& rows, size_t r, std::string_view column) {
    return rows.Cell(r, column).As<int64_t>(0);
}

std::string RowText(const db::RowSet& rows, size_t r, std::string_view column) {
    return rows.Cell(r, column).As<std::string>("");
}

}  // namespace plans
