#include "db/session.hpp"

namespace db {

namespace {

// A failure a read may meet again elsewhere: not a statement stopped for its
// own time-out (interrupted, 1317; max_statement_time, 1969), which would only
// run as long again.
bool MetFailover(const DbError& err) {
    return err.EndsTransaction() && err.number() != 1317 && err.number() != 1969;
}

}  // namespace

Session::~Session() { Close(); }

template <typename F>
auto Session::OnConn(F&& f) -> decltype(f(std::declval<Connection&>())) {
    if (!conn_) return engine_.pool().RunFirst(conn_, f, tx_ ? Pool::Use::Transactions : Pool::Use::Autocommit);
    if (!unsent_) return f(*conn_);
    // Leased by a begin that sent nothing: this is the lease's first
    // statement, run once more on a new connection (begun there too) when
    // the server had closed the idle one.
    unsent_ = false;
    return engine_.pool().RunLeased(conn_, [&](Connection& c) {
        c.BeginImplicitly();
        return f(c);
    });
}

template <typename F>
void Session::NotingFailover(F&& f) {
    try {
        f();
    } catch (const DbError& err) {
        if (MetFailover(err)) metEnding_ = true;
        throw;
    }
}

void Session::CommandLocked(const char* sql) {
    engine_.Echo(sql, {});
    NotingFailover([&] { OnConn([&](Connection& c) { c.Command(sql); }); });
}

void Session::Begin() {
    std::lock_guard lock(mu_);
    if (tx_) return;
    // Echoed as the begin it is; on the wire it is usually nothing at all.
    engine_.Echo("START TRANSACTION", {});
    NotingFailover([&] {
        if (conn_) {
            conn_->BeginImplicitly();
        } else {
            engine_.pool().RunFirst(
                conn_, [&](Connection& c) { unsent_ = !c.BeginImplicitly(); }, Pool::Use::Transactions);
        }
    });
    tx_ = true;
    ended_.reset();
}

void Session::Commit() {
    std::lock_guard lock(mu_);
    if (!tx_) return;
    tx_ = false;
    if (ended_) {
        DbError err = *ended_;
        ended_.reset();
        if (MetFailover(err)) metEnding_ = true;
        throw err;
    }
    try {
        CommandLocked("COMMIT");
    } catch (...) {
        // Whatever the server kept of the transaction goes; the caller answers the failure.
        try {
            if (conn_ && !conn_->broken()) conn_->Command("ROLLBACK");
        } catch (...) {
            if (conn_) conn_->MarkBroken();
        }
        throw;
    }
}

void Session::Rollback() {
    std::lock_guard lock(mu_);
    if (!tx_) return;
    tx_ = false;
    bool ended = ended_.has_value();
    ended_.reset();
    if (ended && conn_ && conn_->broken()) return;
    try {
        CommandLocked("ROLLBACK");
    } catch (...) {
        // An open transaction must never reach the pool.
        if (conn_) conn_->MarkBroken();
        throw;
    }
}

void Session::ReleaseLocked() noexcept {
    unsent_ = false;
    if (conn_) engine_.pool().Release(std::move(conn_));
}

void Session::Close() noexcept {
    try {
        Rollback();
    } catch (...) {
    }
    std::lock_guard lock(mu_);
    ReleaseLocked();
}

bool Session::MetEndingFailure() const {
    std::lock_guard lock(mu_);
    return metEnding_;
}

bool Session::InTransaction() const {
    std::lock_guard lock(mu_);
    return tx_;
}

Result Session::Run(const std::string& sql, std::span<const Param> params) {
    std::lock_guard lock(mu_);
    if (tx_ && ended_) throw *ended_;
    engine_.Echo(sql, params);
    try {
        return OnConn([&](Connection& c) {
            if (!tx_) c.EnsureAutocommit();
            return c.Run(sql, params, tx_ && params.empty(), timeout_);
        });
    } catch (const DbError& err) {
        if (MetFailover(err)) metEnding_ = true;
        if (tx_ && err.EndsTransaction()) ended_ = err;
        throw;
    }
}

}  // namespace db
