#include "db/pool.hpp"

#include "db/db_error.hpp"

namespace db {

Pool::Pool(Factory factory, core::NanoClock clock) : factory_(std::move(factory)), clock_(std::move(clock)) {}

Pool::~Pool() {
    std::vector<std::unique_ptr<Connection>> idle;
    {
        std::lock_guard lock(mu_);
        idle.swap(idle_);
    }
}

bool Pool::Expired(const Connection& c, int64_t now) const {
    return maxLifetime_.count() > 0 && now - c.openedAt() >= maxLifetime_.count();
}

std::unique_ptr<Connection> Pool::Acquire() {
    std::vector<std::unique_ptr<Connection>> stale;  // closed outside the lock
    std::unique_lock lock(mu_);
    auto deadline = std::chrono::steady_clock::now() + waitLimit_;
    for (;;) {
        int64_t now = clock_();
        while (!idle_.empty()) {
            std::unique_ptr<Connection> c = std::move(idle_.back());
            idle_.pop_back();
            if (Expired(*c, now) || c->broken()) {
                --open_;
                stale.push_back(std::move(c));
                continue;
            }
            if (!stale.empty()) freed_.notify_all();
            lock.unlock();
            stale.clear();
            return c;
        }
        if (maxOpen_ == 0 || open_ < maxOpen_) break;
        ++waiting_;
        bool timedOut = freed_.wait_until(lock, deadline) == std::cv_status::timeout;
        --waiting_;
        if (timedOut && idle_.empty() && !(maxOpen_ == 0 || open_ < maxOpen_)) {
            throw DbError(0, "database: no free connection after waiting " +
                                 std::to_string(waitLimit_.count()) + " ms (" + std::to_string(open_) +
                                 " connections open)");
        }
    }
    ++open_;
    lock.unlock();
    stale.clear();
    try {
        std::unique_ptr<Connection> c = factory_();
        c->SetOpenedAt(clock_());
        std::lock_guard relock(mu_);
        ++opened_;
        return c;
    } catch (...) {
        std::lock_guard relock(mu_);
        --open_;
        freed_.notify_one();
        throw;
    }
}

void Pool::Release(std::unique_ptr<Connection> conn) {
    if (!conn) return;
    // A transaction left open (a statement that began one outside a session) must not
    // reach the next user: closing the connection rolls it back.
    bool open = !conn->broken() && conn->InTransaction();
    std::unique_lock lock(mu_);
    if (open || conn->broken() || Expired(*conn, clock_()) || idle_.size() >= maxIdle_) {
        --open_;
        freed_.notify_one();
        lock.unlock();
        conn.reset();
        return;
    }
    idle_.push_back(std::move(conn));
    freed_.notify_one();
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
    freed_.notify_all();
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
    freed_.notify_all();
}

void Pool::SetMaxLifetime(std::chrono::nanoseconds d) {
    std::lock_guard lock(mu_);
    maxLifetime_ = d;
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
