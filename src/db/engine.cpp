#include "db/engine.hpp"

#include "db/sql_echo.hpp"

namespace db {

Engine::Engine(ConnectSettings settings, core::NanoClock clock)
    : settings_(std::move(settings)), pool_([this] { return Connection::Open(settings_); }, std::move(clock)) {}

Result Engine::Run(const std::string& sql, std::span<const Param> params) {
    Echo(sql, params);
    Lease conn(pool_);
    return conn->Run(sql, params, false);
}

void Engine::Ping() {
    Lease conn(pool_);
    conn->Ping();
}

void Engine::Echo(std::string_view sql, std::span<const Param> params) const {
    if (ShowSQL()) db::Echo(sql, params);
}

}  // namespace db
