/*
 * Runs a query that takes the farm as its parameter and folds the rows into a map, where a
 * repeated name keeps its last row's value.
 */
#include "synchro/stored_versions.hpp"

#include "db/session.hpp"

namespace synchro {

std::map<std::string, std::string> StoredVersions(db::Session& session, const std::string& sql, int64_t farm) {
    const db::Param p[] = {farm};
    db::RowSet rows = session.Query(sql, p);
    std::map<std::string, std::string> stored;
    for (size_t r = 0; r < rows.size(); ++r) {
        stored[rows.Cell(r, "name").ToText()] = rows.Cell(r, "backup2").As<std::string>("-1");
    }
    return stored;
}

}  // namespace synchro
