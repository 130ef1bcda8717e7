#pragma once

#include <string_view>

#include <mysql.h>

#include "db/row_set.hpp"

namespace db {

// Runs a statement without parameters through the text protocol. Every column
// comes back as text except DATE, DATETIME and TIMESTAMP columns, which are
// date-times. With a sink, the rows go to it a batch at a time. Further
// results (CALL) are drained. Throws DbError.
Result RunText(MYSQL* conn, std::string_view sql, RowSink* sink = nullptr);

// Reads and drops the results that follow the first one.
void DrainResults(MYSQL* conn);

}  // namespace db
