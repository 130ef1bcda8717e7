#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "db/connection.hpp"
#include "db/db_error.hpp"
#include "db/wait.hpp"

namespace db {

struct PoolStats {
    size_t open = 0;     // connections that exist: idle and leased
    size_t idle = 0;
    size_t waiting = 0;  // callers waiting for a free connection
    size_t opened = 0;   // connections opened over the pool's life
};

// The connections of one engine: at most maxOpen at once, at most maxIdle kept
// idle. A connection older than its lifetime, maxLifetime (0: no limit)
// shortened for each connection by a random share of up to `jitter` of it, is
// closed once it has also sat idle for 0.9 of a lifetime (within a second of
// that): one the load keeps using serves on, so a steady load opens no
// connection, and those opened together do not all retire together. A broken
// connection is closed, never handed out again. With none idle while others
// are leased, a caller first waits up to the return wait for one to come
// back: under a steady load one does within microseconds, where opening
// takes milliseconds, so a moment when more requests than ever before hold
// a connection at once does not grow the pool.
class Pool {
public:
    using Factory = std::function<std::unique_ptr<Connection>()>;

    Pool(Factory factory, core::NanoClock clock = core::UnixNanos);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // What the caller will run, so that an idle connection already in that
    // autocommit mode is handed out first (a switch costs a round trip).
    enum class Use { Any, Autocommit, Transactions };

    // A connection for the caller alone; opens one when none is idle (nor
    // came back within the return wait) and the limit allows, otherwise waits
    // up to the wait limit. Throws DbError.
    std::unique_ptr<Connection> Acquire(Use use = Use::Any);
    // Like Acquire, but always a newly opened connection (the retry after an
    // idle one turned out closed by the server).
    std::unique_ptr<Connection> AcquireNew();
    // Takes a connection back: kept idle, or closed when broken, inside an open
    // transaction or beyond the idle limit.
    void Release(std::unique_ptr<Connection> conn);

    // Leases a connection into `conn` and runs the first statement `f(*conn)` on
    // it. When the server had closed that connection while it was idle (a
    // restart, a kill: "server has gone away", so nothing was sent), the broken
    // connection is closed and the statement runs once more on a new one.
    template <typename F>
    auto RunFirst(std::unique_ptr<Connection>& conn, F&& f, Use use = Use::Any) -> decltype(f(*conn)) {
        conn = Acquire(use);
        return RunLeased(conn, std::forward<F>(f));
    }
    // The same for a connection leased already, on which nothing was sent yet.
    template <typename F>
    auto RunLeased(std::unique_ptr<Connection>& conn, F&& f) -> decltype(f(*conn)) {
        try {
            return f(*conn);
        } catch (const DbError& err) {
            if (!err.NothingSent()) throw;
        }
        Release(std::move(conn));
        conn = AcquireNew();
        return f(*conn);
    }

    void SetMaxOpen(size_t n);
    void SetMaxIdle(size_t n);
    void SetMaxLifetime(std::chrono::nanoseconds d);
    // The share of the lifetime (0 to 1) by which a connection may retire early.
    void SetLifetimeJitter(double share);
    void SetWaitLimit(std::chrono::milliseconds d);
    // How long a caller that finds no idle connection waits for a leased one
    // to come back before it opens another (0, the default: it opens at once).
    void SetReturnWait(std::chrono::microseconds d);
    PoolStats stats() const;

private:
    // The share of the lifetime for which a connection past its age must have
    // sat idle before it retires.
    static constexpr double kUnusedShareToRetire = 0.9;

    bool Expired(const Connection& c, int64_t now) const;
    bool Retires(const Connection& c, int64_t now) const;
    std::unique_ptr<Connection> Take(bool reuse, Use use);
    // An idle connection that is still alive, the freshest of that use's mode
    // first; the dead ones it meets go to `stale`. Nothing when none is left
    // (the lock held again then).
    std::unique_ptr<Connection> TakeIdle(std::unique_lock<std::mutex>& lock, Use use,
                                         std::vector<std::unique_ptr<Connection>>& stale);
    bool HasRoomLocked() const;
    void MakeRoomLocked(std::vector<std::unique_ptr<Connection>>& stale);
    // In the queue until a slot or an idle connection may have come free;
    // throws DbError when `deadline` (`limit` after the start) passed first.
    // `wakeBy` (at the latest `deadline`) ends the wait early without failing it.
    void AwaitRoom(std::unique_lock<std::mutex>& lock, WaitClock::time_point deadline, std::chrono::milliseconds limit,
                   bool reuse, WaitClock::time_point wakeBy = WaitClock::time_point::max());
    // A new connection on a slot taken already (given back when it fails).
    std::unique_ptr<Connection> Open();
    // Moves the most recently idle connection of that use's mode to the
    // back, looking a few deep, so the back is the one to hand out.
    void PreferLocked(Use use);
    // Moves the idle connections past their age (at most once a second) into `out`.
    void SweepLocked(int64_t now, std::vector<std::unique_ptr<Connection>>& out);
    // A slot or an idle connection came free: the first waiting caller tries
    // again, or all of them.
    void WakeOneLocked();
    void WakeAllLocked();

    Factory factory_;
    core::NanoClock clock_;
    mutable std::mutex mu_;
    std::deque<Bell*> waiters_;  // the bells of the waiting callers, first come first
    std::vector<std::unique_ptr<Connection>> idle_;
    size_t open_ = 0;
    size_t waiting_ = 0;
    size_t opened_ = 0;
    size_t maxOpen_ = 0;  // 0: no limit
    size_t maxIdle_ = 2;
    std::chrono::nanoseconds maxLifetime_{0};
    double jitter_ = 0;
    uint64_t draws_;  // state of the generator of the lifetime shares
    int64_t lastSweep_ = 0;
    std::chrono::milliseconds waitLimit_{10000};
    std::chrono::microseconds returnWait_{0};
};

}  // namespace db
