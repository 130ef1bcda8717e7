/*
 * Runs statements that change data, on the shared engine or on the caller's session, and reports
 * the outcome as a JSON object. Both ways pass the text through sqlCheckParam before running it.
 */
#include "restful/exec.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/console.hpp"
#include "core/error.hpp"
#include "db/engine.hpp"
#include "restful/shared_engine.hpp"
#include "restful/statement_store.hpp"

namespace restful {

nlohmann::ordered_json ExecResult(const db::Result& r) {
    // An ordered_json keeps its keys in the order they are set, so moving these lines changes the
    // reply's text.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["LastInsertId"] = r.lastInsertId;
    out["RowsAffected"] = r.rowsAffected;
    out["result"] = nlohmann::ordered_json::object();
    return out;
}

nlohmann::ordered_json ExecQuery(const std::string& sql, const db::Params& params) {
    sqlCheckParam(sql);
    return ExecResult(SharedEngine().Run(sql, params));
}

nlohmann::ordered_json ExecQueryT(const std::string& sql, const db::Params& params, db::Session& session) {
    sqlCheckParam(sql);
    db::Result r;
    try {
        r = session.Run(sql, params);
    } catch (const core::Error& err) {
        std::string line = "exe ";
        line += err.what();
        line += '\n';
        core::WriteOut(line);
        // Rethrown as it came, so the caller still learns of the failure and can end its
        // transaction.
        throw;
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // Id 42 goes out as the text "42" here and as the number 42 in LastInsertIdStr.
    out["LastInsertId"] = std::to_string(r.lastInsertId);
    out["LastInsertIdStr"] = r.lastInsertId;
    out["RowsAffected"] = r.rowsAffected;
    out["result"] = nlohmann::ordered_json::object();
    return out;
}

}  // namespace restful
