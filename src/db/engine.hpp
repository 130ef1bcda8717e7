#pragma once

#include <atomic>
#include <chrono>
#include <span>
#include <string>

#include "core/clock.hpp"
#include "db/connection.hpp"
#include "db/pool.hpp"
#include "db/row_set.hpp"
#include "db/value.hpp"

namespace db {

// The database engine: one pool of connections and the SQL echo. Creating it
// opens no connection. Safe for concurrent use.
class Engine {
public:
    explicit Engine(ConnectSettings settings, core::NanoClock clock = core::UnixNanos);

    // One statement on a pooled connection outside any transaction, as a
    // prepared statement (typed values). With a sink, the rows go to it a
    // batch at a time as they are read. Throws DbError.
    Result Run(const std::string& sql, std::span<const Param> params = {}, RowSink* sink = nullptr);
    RowSet Query(const std::string& sql, std::span<const Param> params = {}) { return Run(sql, params).rows; }

    // Opens (or reuses) a connection and asks the server whether it answers.
    void Ping();

    void SetShowSQL(bool on) { showSql_.store(on, std::memory_order_relaxed); }
    bool ShowSQL() const { return showSql_.load(std::memory_order_relaxed); }
    // Echoes the statement when the echo is on.
    void Echo(std::string_view sql, std::span<const Param> params) const;

    void SetMaxOpenConns(size_t n) { pool_.SetMaxOpen(n); }
    void SetMaxIdleConns(size_t n) { pool_.SetMaxIdle(n); }
    void SetConnMaxLifetime(std::chrono::nanoseconds d) { pool_.SetMaxLifetime(d); }
    Pool& pool() { return pool_; }
    const ConnectSettings& settings() const { return settings_; }

private:
    ConnectSettings settings_;
    Pool pool_;
    std::atomic<bool> showSql_{false};
};

// A pooled connection for one scope: back to the pool on every way out.
class Lease {
public:
    explicit Lease(Pool& pool) : pool_(&pool), conn_(pool.Acquire()) {}
    ~Lease() {
        if (conn_) pool_->Release(std::move(conn_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_.get(); }

private:
    Pool* pool_;
    std::unique_ptr<Connection> conn_;
};

}  // namespace db
