#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "db/value.hpp"
#include "reports/chart_definition.hpp"

// The statement of a user chart: one aggregate SELECT over one table or view
// of the connected database, limited to the caller's farm.
namespace reports {

// What the database's catalogue lists for one data source: its name as the
// catalogue spells it and its columns; no columns when it has no such table
// or view.
struct Catalogue {
    std::string table;
    std::vector<std::string> columns;
};

struct ChartStatement {
    std::string sql;
    db::Params values;     // in placeholder order, the farm first
    size_t farmEnd = 0;    // the text up to and with the farm condition
};

// Every name is matched against the catalogue (columns without regard to
// case) and written quoted as the request spells it; functions, operators,
// directions and the limit are our own text; every value is bound. A
// definition without a grouping column runs without GROUP BY. Throws
// DefinitionRefused at the first name the catalogue lacks.
ChartStatement BuildStatement(const ChartDefinition& def, const Catalogue& catalogue, const std::string& pastureid);

}  // namespace reports
