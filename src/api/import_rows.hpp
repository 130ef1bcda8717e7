#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace api {

// What the import form names for every row: its statements, in order, and
// the values of its reserved parameters.
struct ImportRequest {
    std::vector<std::string> statements;
    std::string pastureid;
    std::string username;
};

// Runs the statements for one checked row in a transaction of its own. The
// error message when the row failed; everything is rolled back then.
std::optional<std::string> ImportRow(nlohmann::json& row, const ImportRequest& request);

}  // namespace api
