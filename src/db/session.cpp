#include "db/session.hpp"

namespace db {

Session::~Session() { Close(); }

template <typename F>
auto Session::OnConn(F&& f) -> decltype(f(std::declval<Connection&>())) {
    if (!conn_) return engine_.pool().RunFirst(conn_, f, tx_ ? Pool::Use::Transactions : Pool::Use::Autocommit);
    if (!unsent_) return f(*conn_);
    // Leased by a begin that sent nothing: this is the lease's first
    // statement, run once more on a new connection when the server had
    // closed the idle one (f puts it in the transaction's mode).
    unsent_ = false;
    return engine_.pool().RunLeased(conn_, f);
}

void Session::NoteEnding(const DbError& err) {
    if (err.EndsTransaction() && !endingError_) endingError_ = err.number();
}

template <typename F>
void Session::NotingEnding(F&& f) {
    try {
        f();
    } catch (const DbError& err) {
        NoteEnding(err);
        throw;
    }
}

void Session::CommandLocked(const char* sql) {
    engine_.Echo(sql, {});
    NotingEnding([&] { OnConn([&](Connection& c) { c.Command(sql); }); });
}

void Session::Begin(Holds holds) {
    std::lock_guard lock(mu_);
    if (tx_) return;
    // Echoed as the begin it is; on the wire it is usually nothing at all.
    engine_.Echo("START TRANSACTION", {});
    // A one-read transaction sends nothing here: its read switches the
    // connection to autocommit mode if it has to (which costs what the
    // commit would have) and runs on its own.
    const bool oneRead = holds == Holds::OneRead;
    auto begin = [&](Connection& c) {
        alone_ = oneRead ? Alone::ReadAhead : Alone::No;
        return !oneRead && c.BeginImplicitly();
    };
    NotingEnding([&] {
        if (conn_) {
            begin(*conn_);
        } else {
            engine_.pool().RunFirst(
                conn_, [&](Connection& c) { unsent_ = !begin(c); },
                oneRead ? Pool::Use::Autocommit : Pool::Use::Transactions);
        }
    });
    tx_ = true;
    ended_.reset();
}

bool Session::EndAloneLocked(const char* sql) {
    if (std::exchange(alone_, Alone::No) == Alone::No) return false;
    // The one read committed itself: there is nothing to end on the server.
    if (!ended_) engine_.Echo(sql, {});
    return true;
}

void Session::Commit() {
    std::lock_guard lock(mu_);
    if (!tx_) return;
    tx_ = false;
    const bool alone = EndAloneLocked("COMMIT");
    if (ended_) {
        DbError err = *ended_;
        ended_.reset();
        NoteEnding(err);
        throw err;
    }
    if (alone) return;
    // Once sent, the transaction may have committed, whether or not an answer comes.
    Reached(SentIn::Commit);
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
    if (EndAloneLocked("ROLLBACK")) {
        ended_.reset();
        return;
    }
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
    alone_ = Alone::No;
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

std::optional<WorkFailure> Session::EndingFailure() const {
    std::lock_guard lock(mu_);
    if (!endingError_) return std::nullopt;
    return WorkFailure{*endingError_, sent_};
}

bool Session::InTransaction() const {
    std::lock_guard lock(mu_);
    return tx_;
}

Result Session::Run(const std::string& sql, std::span<const Param> params, RowSink* sink) {
    std::lock_guard lock(mu_);
    if (tx_ && ended_) throw *ended_;
    engine_.Echo(sql, params);
    // A one-read transaction's read runs on its own; a statement after it
    // opens the transaction on the server after all.
    const bool runAlone = tx_ && alone_ == Alone::ReadAhead;
    if (tx_) alone_ = runAlone ? Alone::ReadRan : Alone::No;
    try {
        return OnConn([&](Connection& c) {
            if (!tx_ || runAlone) {
                c.EnsureAutocommit();
                // From here the statement commits by itself, answered or not.
                Reached(SentIn::Autocommit);
            } else {
                c.BeginImplicitly();
            }
            return c.Run(sql, params, tx_ && params.empty(), timeout_, sink);
        });
    } catch (const DbError& err) {
        NoteEnding(err);
        if (tx_ && err.EndsTransaction()) ended_ = err;
        throw;
    }
}

}  // namespace db
