#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "db/session.hpp"
#include "db/value.hpp"

namespace restful {

// The execution result of a statement: {"LastInsertId": number,
// "RowsAffected": number, "result": {}}.
nlohmann::ordered_json ExecResult(const db::Result& r);

// One statement that changes data, on the shared engine outside any
// transaction (it takes effect at once):
// {"LastInsertId": number, "RowsAffected": number, "result": {}}.
// Refuses a text holding ";" ("can not have ;"); a failed statement throws its DbError.
nlohmann::ordered_json ExecQuery(const std::string& sql, const db::Params& params);

// The same on the caller's session, inside its transaction when it has one:
// {"LastInsertId": the id as decimal text, "LastInsertIdStr": the id as a
// number, "RowsAffected", "result": {}}. A failed statement also prints
// "exe <error>" on standard output.
nlohmann::ordered_json ExecQueryT(const std::string& sql, const db::Params& params, db::Session& session);

}  // namespace restful
