#pragma once

#include <optional>
#include <string>

#include "restful/statement_store.hpp"

namespace db {
class Session;
}

namespace restful {

// The statement store of the shared engine and cache, which SQLInit makes
// and shares once; throws core::Error before.
StatementStore& SharedStore();
void ShareStore(StatementStore* store);

// The lookups of the shared store (see StatementStore).
NamedSql GetSqlByName(const std::string& name, db::Session& session);
NamedSql GetSqlByNameDB(const std::string& name);
NamedSql GetSqlByNameDBT(const std::string& name, db::Session& session);
// What GetSqlByNameDBT would answer from the cache alone; nothing on a miss.
std::optional<NamedSql> CachedSqlByNameDBT(const std::string& name);
// That entry, answered as GetSqlByNameDBT answers a hit.
NamedSql AnswerCached(NamedSql hit);

}  // namespace restful
