#pragma once

#include <string>
#include <string_view>

#include "core/setting.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"
#include "restful/named_sql_cache.hpp"

namespace restful {

// Throws core::Error("can not have ;") when the text holds ";" anywhere, also
// inside a quoted literal: every query and exec function calls it first.
void sqlCheckParam(std::string_view sql);

// The lookups of named statements (table apisql) over one engine and cache.
// A name without an enabled row answers two empty texts and stores nothing; a
// read that fails throws its DbError (the caller answers it as a failed
// statement). What a table read finds is stored under the name as asked.
class StatementStore {
public:
    StatementStore(db::Engine& engine, NamedSqlCache& cache, const setting::Database& settings)
        : engine_(engine), cache_(cache), settings_(settings) {}

    // From the cache whenever it holds the name; a miss is read in the session.
    NamedSql GetSqlByName(const std::string& name, db::Session& session);
    // From the cache only while CacheApiSql is on; a miss is read on the engine.
    NamedSql GetSqlByNameDB(const std::string& name);
    // From the cache only while CacheApiSql is on; a miss is read in the session.
    NamedSql GetSqlByNameDBT(const std::string& name, db::Session& session);
    // What GetSqlByNameDBT would answer from the cache alone; nothing on a
    // miss. Shows nothing: AnswerCached does, once the caller uses the entry.
    std::optional<NamedSql> CachedSqlByNameDBT(const std::string& name) const;
    // A cache entry answered as the lookups answer a hit (shown when asked).
    NamedSql AnswerCached(NamedSql hit) const;

    // Fills the cache with every enabled statement (the last of a name wins).
    // Failures are silent: the cache stays as it was.
    void SetCacheSql();

    NamedSqlCache& cache() { return cache_; }

private:
    template <typename Read>
    NamedSql Lookup(const std::string& name, bool mayUseCache, Read&& read);
    void Show(const NamedSql& found) const;

    db::Engine& engine_;
    NamedSqlCache& cache_;
    const setting::Database& settings_;
};

}  // namespace restful
