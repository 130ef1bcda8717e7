/*
 * Builds one UPDATE from a column list and runs it on the caller's session, leaving begin and
 * commit to the caller.
 */
#include "plans/trips/record_update.hpp"

#include "core/error.hpp"

namespace plans {

db::Result UpdateRecord(db::Session& session, std::string_view table, const std::vector<UpdateColumn>& columns,
                        std::string_view where, const db::Params& whereParams) {
    std::string sql = "UPDATE ";
    sql += table;
    sql += " SET ";
    db::Params params;
    for (const auto& c : columns) {
        if (!c.write) continue;
        // params holds one value per column written so far, so skipped columns leave no stray
        // comma.
        if (!params.empty()) sql += ", ";
        sql += c.name;
        sql += " = ?";
        params.emplace_back(c.value);
    }
    if (params.empty()) throw core::Error("no field to update");
    sql += " WHERE ";
    sql += where;
    params.insert(params.end(), whereParams.begin(), whereParams.end());
    return session.Run(sql, params);
}

}  // namespace plans
