#include "db/pool.hpp"

#include <algorithm>
#include <optional>
#include <random>

#include "core/deadline.hpp"
#include "core/metrics.hpp"
#include "db/db_error.hpp"
#include "db/opener.hpp"

namespace db {

namespace {

constexpr int64_t kSweepEvery = 1'000'000'000;  // ns

// splitmix64: a share in [0, 1) per opened connection.
double NextShare(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

}  // namespace

Pool::Pool(Factory factory, core::NanoClock clock)
    : factory_(std::move(factory)), clock_(std::move(clock)), draws_((uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()) {}

Pool::~Pool() {
    std::vector<std::unique_ptr<Connection>> idle;
    {
        std::lock_guard lock(mu_);
        idle.swap(idle_);
    }
}

bool Pool::Expired(const Connection& c, int64_t now) const {
    if (maxLifetime_.count() <= 0) return false;
    auto lifetime = static_cast<int64_t>(static_cast<double>(maxLifetime_.count()) * (1.0 - jitter_ * c.retireShare()));
    return now - c.openedAt() >= lifetime;
}

// Past its age, a connection serves on while the load uses it: retiring one
// the load still needs only opens another in its place, and a pool as large
// as a steady load would then reconnect all the time. It goes once nothing
// has taken it for 0.9 of a lifetime (the idle ones are handed out freshest
// first, so those beyond the load are the ones that sit), so that a pool
// larger than the load sheds the surplus, spread by the jitter, while a lull
// shorter than that keeps the pool whole.
bool Pool::Retires(const Connection& c, int64_t now) const {
    if (!Expired(c, now)) return false;
    auto unused = static_cast<int64_t>(static_cast<double>(maxLifetime_.count()) * kUnusedShareToRetire);
    return now - c.idleSince() >= unused;
}

void Pool::SweepLocked(int64_t now, std::vector<std::unique_ptr<Connection>>& out) {
    if (now - lastSweep_ < kSweepEvery && now >= lastSweep_) return;
    lastSweep_ = now;
    size_t kept = 0;
    for (auto& c : idle_) {
        if (Retires(*c, now) || c->broken()) {
            out.push_back(std::move(c));
            --open_;
        } else {
            idle_[kept++] = std::move(c);
        }
    }
    idle_.resize(kept);
    if (!out.empty()) WakeAllLocked();
}

// Rung under the lock: a bell out of the queue has been rung, one in it not.
void Pool::WakeOneLocked() {
    if (waiters_.empty()) return;
    Bell* first = waiters_.front();
    waiters_.pop_front();
    first->Ring();
}

void Pool::WakeAllLocked() {
    for (Bell* b : waiters_) b->Ring();
    waiters_.clear();
}

std::unique_ptr<Connection> Pool::Acquire(Use use) { return Take(true, use); }
std::unique_ptr<Connection> Pool::AcquireNew() { return Take(false, Use::Any); }

// Among the most recently freed: one in the mode asked for, and of those one
// last used where the caller waits (its socket registered there already).
void Pool::PreferLocked(Use use) {
    if (idle_.empty()) return;
    const int home = CurrentWaiter().Home();
    if (use == Use::Any && home < 0) return;
    constexpr size_t kLookDeep = 16;
    const size_t last = idle_.size() - 1;
    std::optional<size_t> best;
    for (size_t i = 0; i < kLookDeep && i <= last; ++i) {
        const Connection& c = *idle_[last - i];
        if (use != Use::Any && c.Autocommit() != (use == Use::Autocommit)) continue;
        if (home < 0 || c.home() == home) {
            best = i;
            break;
        }
        if (!best) best = i;
    }
    if (best && *best) std::swap(idle_[last - *best], idle_[last]);
}

// Each pass: the stale idle connections go, an idle one is handed out, or
// a slot is free to open one, or the caller waits for either.
std::unique_ptr<Connection> Pool::Take(bool reuse, Use use) {
    std::vector<std::unique_ptr<Connection>> stale;  // closed outside the lock
    std::unique_lock lock(mu_);
    // The pool's own limit, or the request's deadline when that comes first.
    const std::chrono::milliseconds limit = core::CurrentDeadline().Cap(waitLimit_);
    const WaitClock::time_point deadline = WaitClock::now() + limit;
    // Others are leased: one coming back by then is taken rather than a new
    // one opened. The whole of the wait counts: a caller woken by a return
    // that another took first waits on for the next.
    const WaitClock::time_point returnBy = WaitClock::now() + returnWait_;
    for (;;) {
        SweepLocked(clock_(), stale);
        if (reuse) {
            if (std::unique_ptr<Connection> c = TakeIdle(lock, use, stale)) return c;
        }
        if (HasRoomLocked()) {
            if (!reuse || returnWait_.count() <= 0 || open_ == 0 || WaitClock::now() >= returnBy) break;
            AwaitRoom(lock, deadline, limit, reuse, returnBy);
            continue;
        }
        if (!reuse && !idle_.empty()) {
            MakeRoomLocked(stale);
            continue;
        }
        AwaitRoom(lock, deadline, limit, reuse);
    }
    ++open_;
    lock.unlock();
    stale.clear();
    return Open();
}

std::unique_ptr<Connection> Pool::TakeIdle(std::unique_lock<std::mutex>& lock, Use use,
                                           std::vector<std::unique_ptr<Connection>>& stale) {
    int64_t now = clock_();
    while (!idle_.empty()) {
        PreferLocked(use);
        std::unique_ptr<Connection> c = std::move(idle_.back());
        idle_.pop_back();
        if (Retires(*c, now) || c->broken()) {
            --open_;
            stale.push_back(std::move(c));
            continue;
        }
        if (!stale.empty()) WakeAllLocked();
        lock.unlock();
        stale.clear();
        // Closed by the server while idle (a restart, a kill): replaced
        // here, before a statement is sent on it.
        if (c->IdleAlive()) return c;
        c.reset();
        lock.lock();
        --open_;
        WakeOneLocked();
        now = clock_();
    }
    return nullptr;
}

bool Pool::HasRoomLocked() const { return maxOpen_ == 0 || open_ < maxOpen_; }

// At the open limit with idle connections, a caller that wants a new one:
// the oldest idle one makes room.
void Pool::MakeRoomLocked(std::vector<std::unique_ptr<Connection>>& stale) {
    stale.push_back(std::move(idle_.front()));
    idle_.erase(idle_.begin());
    --open_;
}

void Pool::AwaitRoom(std::unique_lock<std::mutex>& lock, WaitClock::time_point deadline,
                     std::chrono::milliseconds limit, bool reuse, WaitClock::time_point wakeBy) {
    ++waiting_;
    metrics::DbWaits.fetch_add(1, std::memory_order_relaxed);
    Bell bell;
    waiters_.push_back(&bell);
    // Leaves the queue; true when the bell had been rung.
    auto leave = [&] {
        --waiting_;
        auto queued = std::find(waiters_.begin(), waiters_.end(), &bell);
        if (queued == waiters_.end()) return true;
        waiters_.erase(queued);
        return false;
    };
    lock.unlock();
    try {
        CurrentWaiter().Park(bell, std::min(deadline, wakeBy));
    } catch (...) {
        lock.lock();
        if (leave()) WakeOneLocked();
        throw;
    }
    lock.lock();
    bool rung = leave();
    bool timedOut = WaitClock::now() >= deadline;
    if (timedOut && (!reuse || idle_.empty()) && !HasRoomLocked()) {
        // A ring that came with the time-out goes on to the next caller.
        if (rung) WakeOneLocked();
        throw DbError(0, "database: no free connection after waiting " + std::to_string(limit.count()) + " ms (" +
                             std::to_string(open_) + " connections open)");
    }
}

// Outside the lock, on the slot the caller took.
std::unique_ptr<Connection> Pool::Open() {
    try {
        std::unique_ptr<Connection> c = OpenApart(factory_);
        c->SetOpenedAt(clock_());
        c->SetIdleSince(c->openedAt());
        std::lock_guard relock(mu_);
        c->SetRetireShare(NextShare(draws_));
        ++opened_;
        return c;
    } catch (...) {
        std::lock_guard relock(mu_);
        --open_;
        WakeOneLocked();
        throw;
    }
}

void Pool::Release(std::unique_ptr<Connection> conn) {
    if (!conn) return;
    // A transaction left open (a statement that began one outside a session) must not
    // reach the next user: closing the connection rolls it back.
    bool open = !conn->broken() && conn->InTransaction();
    std::vector<std::unique_ptr<Connection>> stale;  // closed outside the lock
    std::unique_lock lock(mu_);
    int64_t now = clock_();
    SweepLocked(now, stale);
    if (open || conn->broken() || idle_.size() >= maxIdle_) {
        --open_;
        WakeOneLocked();
        lock.unlock();
        conn.reset();
        return;
    }
    conn->SetHome(CurrentWaiter().Home());
    conn->SetIdleSince(now);
    idle_.push_back(std::move(conn));
    WakeOneLocked();
    lock.unlock();
}

void Pool::SetMaxOpen(size_t n) {
    std::vector<std::unique_ptr<Connection>> extra;
    std::lock_guard lock(mu_);
    maxOpen_ = n;
    // Like the standard pools: the idle limit never exceeds the open limit.
    if (maxOpen_ > 0 && maxIdle_ > maxOpen_) maxIdle_ = maxOpen_;
    while (idle_.size() > maxIdle_) {
        extra.push_back(std::move(idle_.back()));
        idle_.pop_back();
        --open_;
    }
    WakeAllLocked();
}

void Pool::SetMaxIdle(size_t n) {
    std::vector<std::unique_ptr<Connection>> extra;
    std::lock_guard lock(mu_);
    maxIdle_ = (maxOpen_ > 0 && n > maxOpen_) ? maxOpen_ : n;
    while (idle_.size() > maxIdle_) {
        extra.push_back(std::move(idle_.back()));
        idle_.pop_back();
        --open_;
    }
    WakeAllLocked();
}

void Pool::SetReturnWait(std::chrono::microseconds d) {
    std::lock_guard lock(mu_);
    returnWait_ = d;
}

void Pool::SetMaxLifetime(std::chrono::nanoseconds d) {
    std::lock_guard lock(mu_);
    maxLifetime_ = d;
}

void Pool::SetLifetimeJitter(double share) {
    std::lock_guard lock(mu_);
    jitter_ = share < 0 ? 0 : share > 1 ? 1 : share;
}

void Pool::SetWaitLimit(std::chrono::milliseconds d) {
    std::lock_guard lock(mu_);
    waitLimit_ = d;
}

PoolStats Pool::stats() const {
    std::lock_guard lock(mu_);
    return {open_, idle_.size(), waiting_, opened_};
}

}  // namespace db
