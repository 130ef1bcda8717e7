#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/row_set.hpp"

// Reading loader rows into records: a column may come as a number or, from a
// statement run in text mode, as a decimal text; NULL or a missing column reads 0 or "".
namespace plans {

double RowDouble(const db::RowSet& rows, size_t r, std::string_view column);
int64_t RowInt(const db::RowSet& rows, size_t r, std::string_view column);
std::string RowText(const db::RowSet& rows, size_t r, std::string_view column);

}  // namespace plans
