/*
 * Forwards statement lookups to the one store set by ShareStore, and counts the answers whose SQL
 * text is empty.
 */
#include "restful/statement_lookup.hpp"

#include <utility>

#include "core/error.hpp"
#include "core/metrics.hpp"

namespace restful {

namespace {

StatementStore* shared = nullptr;

// A name without an enabled statement answers as an empty success: the metrics count it apart.
NamedSql Counted(NamedSql found) {
    if (found.sql.empty()) metrics::UnknownStatements.fetch_add(1, std::memory_order_relaxed);
    return found;
}

}  // namespace

StatementStore& SharedStore() {
    if (!shared) throw core::Error("database engine is not set up");
    return *shared;
}

// Only the pointer is kept: the caller owns the store and must keep it alive while lookups can
// run.
void ShareStore(StatementStore* store) { shared = store; }

NamedSql GetSqlByName(const std::string& name, db::Session& session) {
    return Counted(SharedStore().GetSqlByName(name, session));
}
NamedSql GetSqlByNameDB(const std::string& name) { return Counted(SharedStore().GetSqlByNameDB(name)); }
NamedSql GetSqlByNameDBT(const std::string& name, db::Session& session) {
    return Counted(SharedStore().GetSqlByNameDBT(name, session));
}
// Not counted: a miss here says nothing about the table, which has not been asked yet.
std::optional<NamedSql> CachedSqlByNameDBT(const std::string& name) { return SharedStore().CachedSqlByNameDBT(name); }
NamedSql AnswerCached(NamedSql hit) { return SharedStore().AnswerCached(std::move(hit)); }

}  // namespace restful
