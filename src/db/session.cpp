#include "db/session.hpp"

#include "db/read_only_sql.hpp"

namespace db {

Session::~Session() { Close(); }

template <typename F>
auto Session::OnConn(F&& f) -> decltype(f(std::declval<Connection&>())) {
    if (!conn_) {
        return engine_.pool().RunFirst(conn_, f, InTransaction() ? Pool::Use::Transactions : Pool::Use::Autocommit);
    }
    if (!leaseUnsent_) return f(*conn_);
    // Leased by a begin that sent nothing: this is the lease's first
    // statement, run once more on a new connection when the server had
    // closed the idle one (f puts it in the transaction's mode).
    leaseUnsent_ = false;
    return engine_.pool().RunLeased(conn_, f);
}

void Session::NoteEnding(const DbError& err) {
    if (err.EndsTransaction() && !progress_.endingError) progress_.endingError = err.number();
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

void Session::Command(const char* sql) {
    engine_.Echo(sql, {});
    NotingEnding([&] { OnConn([&](Connection& c) { c.Command(sql); }); });
}

void Session::Begin(Policy policy) {
    if (InTransaction()) return;
    // Echoed as the begin it is; on the wire it is usually nothing at all.
    engine_.Echo("START TRANSACTION", {});
    // A one-read transaction sends nothing here: its read switches the
    // connection to autocommit mode if it has to (which costs what the
    // commit would have) and runs on its own.
    const bool oneRead = policy == Policy::OneRead;
    auto begin = [&](Connection& c) { return !oneRead && c.BeginImplicitly(); };
    NotingEnding([&] {
        if (conn_) {
            begin(*conn_);
        } else {
            engine_.pool().RunFirst(
                conn_, [&](Connection& c) { leaseUnsent_ = !begin(c); },
                oneRead ? Pool::Use::Autocommit : Pool::Use::Transactions);
        }
    });
    policy_ = policy;
    if (oneRead) {
        state_ = OneRead{};
    } else {
        state_ = Open{};
    }
}

void Session::Commit() {
    State state = std::exchange(state_, NoTransaction{});
    if (std::holds_alternative<NoTransaction>(state)) return;
    if (auto* ended = std::get_if<Ended>(&state)) {
        NoteEnding(ended->error);
        throw ended->error;
    }
    if (std::holds_alternative<OneRead>(state)) {
        // The one read committed itself: there is nothing to end on the server.
        engine_.Echo("COMMIT", {});
        return;
    }
    // Once sent, the transaction may have committed, whether or not an answer comes.
    Reached(SentIn::Commit);
    try {
        Command("COMMIT");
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
    State state = std::exchange(state_, NoTransaction{});
    if (std::holds_alternative<NoTransaction>(state)) return;
    if (std::holds_alternative<OneRead>(state)) {
        engine_.Echo("ROLLBACK", {});
        return;
    }
    if (const auto* ended = std::get_if<Ended>(&state)) {
        if (ended->alone || (conn_ && conn_->broken())) return;
    }
    try {
        Command("ROLLBACK");
    } catch (...) {
        // An open transaction must never reach the pool.
        if (conn_) conn_->MarkBroken();
        throw;
    }
}

void Session::Release() noexcept {
    leaseUnsent_ = false;
    state_ = NoTransaction{};
    if (conn_) engine_.pool().Release(std::move(conn_));
}

void Session::Close() noexcept {
    try {
        Rollback();
    } catch (...) {
    }
    Release();
}

bool Session::MayRunAgain() const {
    if (policy_ != Policy::Reads || !progress_.onlyReads || !progress_.endingError) return false;
    return db::MayRunAgain(true, WorkFailure{*progress_.endingError, progress_.reached});
}

Result Session::Run(const std::string& sql, std::span<const Param> params, RowSink* sink) {
    if (const auto* ended = std::get_if<Ended>(&state_)) throw ended->error;
    engine_.Echo(sql, params);
    if (policy_ == Policy::Reads && progress_.onlyReads) progress_.onlyReads = ReadsOnly(sql);
    // A one-read transaction's read runs on its own; a statement after it
    // opens the transaction on the server after all.
    bool alone = !InTransaction();
    if (auto* oneRead = std::get_if<OneRead>(&state_)) {
        if (oneRead->ran) {
            state_ = Open{};
        } else {
            oneRead->ran = true;
            alone = true;
        }
    }
    const bool inTransaction = InTransaction();
    try {
        return OnConn([&](Connection& c) {
            if (alone) {
                c.EnsureAutocommit();
                // From here the statement commits by itself, answered or not.
                Reached(SentIn::Autocommit);
            } else {
                c.BeginImplicitly();
            }
            return c.Run(sql, params, inTransaction && params.empty(), timeout_, sink);
        });
    } catch (const DbError& err) {
        NoteEnding(err);
        if (err.EndsTransaction() && InTransaction()) state_ = Ended{err, std::holds_alternative<OneRead>(state_)};
        throw;
    }
}

}  // namespace db
