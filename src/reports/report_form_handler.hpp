#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace db {
class Session;
}

namespace http {
class Context;
}

// Named reports: a named statement whose rows are shaped for a chart or a
// grid, chosen by the report's name.
namespace reports {

// POST /authdata/GetReportform: the report map (null when no shaper takes the
// name), or code 500 with the error text.
void GetReportform(http::Context& c);

// Runs the report statement and its companions in the request's transaction
// and shapes the rows: the report map, or null. `offset` and `pagecount` are
// accepted and not used (reports are never paged). Throws the failure of the
// report statement, getFeednameSort or getFeednameSort2.
nlohmann::ordered_json praseReportform(const std::string& name, const nlohmann::json& parammaps, db::Session& tx,
                                       const std::string& username, const std::string& checked, int64_t offset,
                                       int64_t pagecount);

}  // namespace reports
