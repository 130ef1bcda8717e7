#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/clock.hpp"
#include "db/connection.hpp"

namespace db {

struct PoolStats {
    size_t open = 0;     // connections that exist: idle and leased
    size_t idle = 0;
    size_t waiting = 0;  // callers waiting for a free connection
    size_t opened = 0;   // connections opened over the pool's life
};

// The connections of one engine: at most maxOpen at once, at most maxIdle kept
// idle, none reused once it is older than maxLifetime (0: no limit). A broken
// connection is closed, never handed out again.
class Pool {
public:
    using Factory = std::function<std::unique_ptr<Connection>()>;

    Pool(Factory factory, core::NanoClock clock = core::UnixNanos);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A connection for the caller alone; opens one when none is idle and the
    // limit allows, otherwise waits up to the wait limit. Throws DbError.
    std::unique_ptr<Connection> Acquire();
    // Takes a connection back: kept idle, or closed when broken, inside an open
    // transaction, too old or beyond the idle limit.
    void Release(std::unique_ptr<Connection> conn);

    void SetMaxOpen(size_t n);
    void SetMaxIdle(size_t n);
    void SetMaxLifetime(std::chrono::nanoseconds d);
    void SetWaitLimit(std::chrono::milliseconds d);
    PoolStats stats() const;

private:
    bool Expired(const Connection& c, int64_t now) const;

    Factory factory_;
    core::NanoClock clock_;
    mutable std::mutex mu_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Connection>> idle_;
    size_t open_ = 0;
    size_t waiting_ = 0;
    size_t opened_ = 0;
    size_t maxOpen_ = 0;  // 0: no limit
    size_t maxIdle_ = 2;
    std::chrono::nanoseconds maxLifetime_{0};
    std::chrono::milliseconds waitLimit_{10000};
};

}  // namespace db
