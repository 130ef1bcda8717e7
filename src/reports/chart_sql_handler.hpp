#pragma once

#include <string>

#include "db/row_set.hpp"
#include "reports/chart_statement.hpp"

namespace http {
class Context;
}

// What a user chart shows: its definition built into one statement over the
// caller's farm and run in a transaction.
namespace reports {

// The catalogue of one data source from the connected database's
// information_schema (as far as the database user may see it).
Catalogue CatalogueOf(const db::RowSet& columns);

// POST "/authdata/exesql".
void ExecSQL(http::Context& c);

}  // namespace reports
