#pragma once

#include <nlohmann/json_fwd.hpp>

#include "db/row_set.hpp"
#include "db/value.hpp"

// What the report shapers share: cells, rows and the report map as JSON.
namespace reports {

// The rows as a list of row maps; null when there are none (a report without
// rows answers "data": null).
nlohmann::ordered_json RowsJson(const db::RowSet& rows);

// The report map: {"code": 0, "data": data, "list": list, "message": "ok"}.
nlohmann::ordered_json ShapedReport(nlohmann::ordered_json list, nlohmann::ordered_json data);

}  // namespace reports
