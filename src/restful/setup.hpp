#pragma once

#include <string>

#include "db/connection.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"
#include "restful/named_sql_cache.hpp"
#include "restful/shared_engine.hpp"
#include "restful/statement_lookup.hpp"
#include "restful/statement_store.hpp"

namespace restful {

// The statement cache; made once by SQLInit, with the shared engine, and
// kept until the process ends.
extern NamedSqlCache* Apisql_cache;

// Creates the engine (echo as asked, then the idle and the open limit) and the
// cache (filled by SetCacheSql, swept every 10 s), each only when it does not
// exist yet: a second call changes nothing. Throws core::Error.
void SQLInit(const db::ConnectSettings& settings, int maxOpen, int maxIdle, bool echo);

// The start-up fill of the cache; failures are silent.
void SetCacheSql();

// Start-up step 2: the engine from the "database" settings (1000 open, 256 idle,
// about 30 s per connection, 120 s read and write time-outs), the filled cache,
// the echo on for good, the ping.
// Throws core::StartupError with the text that ends the process.
void Setup();

}  // namespace restful
