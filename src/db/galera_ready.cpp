/*
 * Asks the server for its Galera state in one query and folds the rows into three flags that
 * decide whether the node may serve.
 */
#include "db/galera_ready.hpp"

#include <string>

namespace db {

namespace {

// One round trip; no rows when the server has no Galera at all.
constexpr const char* kState =
    "SELECT UPPER(VARIABLE_NAME), UPPER(VARIABLE_VALUE) FROM information_schema.GLOBAL_VARIABLES"
    " WHERE VARIABLE_NAME = 'WSREP_ON'"
    " UNION ALL SELECT UPPER(VARIABLE_NAME), UPPER(VARIABLE_VALUE) FROM information_schema.GLOBAL_STATUS"
    " WHERE VARIABLE_NAME IN ('WSREP_READY', 'WSREP_CLUSTER_STATUS')";

}  // namespace

bool GaleraNodeReady(Engine& engine) {
    RowSet rows = engine.Query(kState);
    bool galera = false, ready = false, primary = false;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string name = rows.at(r, 0).ToText();
        const std::string value = rows.at(r, 1).ToText();
        if (name == "WSREP_ON") galera = value == "ON";
        if (name == "WSREP_READY") ready = value == "ON";
        if (name == "WSREP_CLUSTER_STATUS") primary = value == "PRIMARY";
    }
    // Without a WSREP_ON row, or with it OFF, the other two flags do not count. With WSREP_ON and
    // WSREP_READY both ON, a status of NON-PRIMARY still gives false.
    return !galera || (ready && primary);
}

}  // namespace db
