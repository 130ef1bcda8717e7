/*
 * Finds named statements in the apisql table through a cache. The three reading lookups differ in
 * what they hand to Lookup: whether the cache may answer, and whether a miss is read on the engine
 * or in the caller's session.
 */
#include "restful/statement_store.hpp"

#include <cstdio>

#include "core/console.hpp"
#include "core/error.hpp"

namespace restful {

namespace {

// Lookup reads these columns by position: the text at 0, the parameters at 1.
constexpr const char* kReadOne = "SELECT sqlstr, params FROM apisql WHERE sqlname = ? AND ENABLE > 0";
// The name comes first here, which moves the text to 1 and the parameters to 2.
constexpr const char* kReadAll = "SELECT sqlname, sqlstr, params FROM apisql WHERE ENABLE > 0";

}  // namespace

void sqlCheckParam(std::string_view sql) {
    if (sql.find(';') != std::string_view::npos) throw core::Error("can not have ;");
}

void StatementStore::Show(const NamedSql& found) const {
    if (!settings_.ShowGetSqllog) return;
    std::string lines = "apisql:";
    lines += found.sql;
    lines += "\nparam:";
    lines += found.params;
    lines += '\n';
    core::WriteOut(lines);
}

template <typename Read>
NamedSql StatementStore::Lookup(const std::string& name, bool mayUseCache, Read&& read) {
    if (mayUseCache) {
        if (auto hit = cache_.Find(name)) return AnswerCached(std::move(*hit));
    }
    db::Params params{db::Value(name)};
    // If the read throws, nothing is stored or shown.
    db::RowSet rows = read(params);
    NamedSql found;
    if (!rows.empty()) {
        // A NULL text or parameter list reads as empty.
        found = {rows.at(0, 0).As<std::string>(""), rows.at(0, 1).As<std::string>("")};
        // Stored even when the cache was not allowed to answer, so GetSqlByName can still find it.
        // An unknown name is not stored and asks the table again next time.
        cache_.Store(name, found);
    }
    Show(found);
    return found;
}

NamedSql StatementStore::GetSqlByName(const std::string& name, db::Session& session) {
    return Lookup(name, true, [&](const db::Params& p) { return session.Query(kReadOne, p); });
}

NamedSql StatementStore::GetSqlByNameDB(const std::string& name) {
    return Lookup(name, settings_.CacheApiSql, [&](const db::Params& p) { return engine_.Query(kReadOne, p); });
}

NamedSql StatementStore::GetSqlByNameDBT(const std::string& name, db::Session& session) {
    return Lookup(name, settings_.CacheApiSql, [&](const db::Params& p) { return session.Query(kReadOne, p); });
}

std::optional<NamedSql> StatementStore::CachedSqlByNameDBT(const std::string& name) const {
    if (!settings_.CacheApiSql) return std::nullopt;
    return cache_.Find(name);
}

NamedSql StatementStore::AnswerCached(NamedSql hit) const {
    Show(hit);
    return hit;
}

void StatementStore::SetCacheSql() {
    db::RowSet rows;
    try {
        // The whole result is read before the first Store, so a failed read leaves no partial
        // fill.
        rows = engine_.Query(kReadAll);
    } catch (const core::Error&) {
        return;
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        cache_.Store(rows.at(r, 0).As<std::string>(""),
                     {rows.at(r, 1).As<std::string>(""), rows.at(r, 2).As<std::string>("")});
    }
}

}  // namespace restful
