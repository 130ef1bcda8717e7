/*
 * Runs single statements and pings on connections borrowed from the pool, which opens new ones
 * from the engine's settings. Each call starts with an empty lease for RunFirst to fill, and the
 * lease's destructor returns the connection, also when an exception passes.
 */
#include "db/engine.hpp"

#include "db/sql_echo.hpp"

namespace db {

Engine::Engine(ConnectSettings settings, core::NanoClock clock)
    : settings_(std::move(settings)), pool_([this] { return Connection::Open(settings_); }, std::move(clock)) {}

namespace {

// The connection of one engine statement, back to the pool on every way out.
struct Leased {
    Pool& pool;
    std::unique_ptr<Connection> conn;
    ~Leased() {
        if (conn) pool.Release(std::move(conn));
    }
};

}  // namespace

Result Engine::Run(const std::string& sql, std::span<const Param> params, RowSink* sink) {
    // Echoed before a connection is sought, so a statement that then fails is shown too.
    Echo(sql, params);
    Leased l{pool_, nullptr};
    auto run = [&](Connection& c) {
        c.EnsureAutocommit();
        return c.Run(sql, params, false, {}, sink);
    };
    return pool_.RunFirst(l.conn, run, Pool::Use::Autocommit);
}

void Engine::Ping() {
    Leased l{pool_, nullptr};
    pool_.RunFirst(l.conn, [](Connection& c) { c.Ping(); });
}

void Engine::Echo(std::string_view sql, std::span<const Param> params) const {
    if (ShowSQL()) db::Echo(sql, params);
}

}  // namespace db
