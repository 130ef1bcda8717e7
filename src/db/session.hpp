#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "db/connection.hpp"
#include "db/db_error.hpp"
#include "db/engine.hpp"
#include "db/policy.hpp"
#include "db/retry_rule.hpp"
#include "db/row_set.hpp"
#include "db/value.hpp"

namespace db {

// One request's statements on the engine: a single leased connection (taken
// at the first statement), usually in one transaction. Destroying it rolls
// back an unfinished transaction and returns the connection, so every way out
// of a handler releases it. A session belongs to one coroutine or thread at a
// time, which is why it takes no lock (a lock held across a statement's wait
// would freeze the io thread of whoever waited on it next).
// Units of work (db/unit_of_work.hpp) begin and end its transactions.
class Session {
public:
    explicit Session(Engine& engine) : engine_(engine) {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // START TRANSACTION; nothing when one is already open. The connection runs
    // with autocommit off from its first transaction on, so the server opens
    // the transaction at its first statement. Throws DbError.
    //
    // Under Policy::OneRead the transaction is no more than its one read: the
    // read runs on its own, in autocommit mode, and the commit or rollback
    // sends nothing (the console still shows them). A statement after that
    // read opens a transaction on the server as usual.
    void Begin(Policy policy = Policy::AllOrNothing);
    // COMMIT; nothing without a transaction. Throws DbError when the commit
    // fails or an earlier error already ended the transaction on the server.
    void Commit();
    // ROLLBACK; nothing without a transaction. Throws DbError.
    void Rollback();
    // Rolls back what is open (errors swallowed) and returns the connection.
    void Close() noexcept;
    bool InTransaction() const { return !std::holds_alternative<NoTransaction>(state_); }
    // Whether the session's work may run once more from its start on a fresh
    // session after the failure it met: its transaction's policy was Reads,
    // every statement it ran only read, and MayRunAgain lets the failure pass.
    bool MayRunAgain() const;

    // One statement on the session's connection. In a transaction a statement
    // without parameters runs through the text protocol (texts but for date
    // and time columns); otherwise as a prepared statement. After an error that
    // ended the transaction on the server (deadlock, lost connection) nothing
    // more runs in it. Throws DbError.
    // With a sink, the rows go to it a batch at a time as they are read.
    Result Run(const std::string& sql, std::span<const Param> params = {}, RowSink* sink = nullptr);
    RowSet Query(const std::string& sql, std::span<const Param> params = {}) { return Run(sql, params).rows; }

    Engine& engine() const { return engine_; }
    // The time-out of this session's statements from now on (0: the engine's).
    void SetStatementTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

private:
    // The session's one state, each alternative a meaning of its own.
    struct NoTransaction {};  // each statement commits by itself
    struct OneRead {          // a one-read transaction, which leaves nothing open on the server
        bool ran = false;     // its read ran
    };
    struct Open {};  // a transaction, opened on the server at its first statement
    struct Ended {   // a transaction the server ended with this error: nothing more runs in it
        DbError error;
        bool alone = false;  // it was a one-read transaction, with nothing open on the server
    };
    using State = std::variant<NoTransaction, OneRead, Open, Ended>;

    // What the session's statements did, for the retry rule: how far they got,
    // the first failure that ended a transaction on the server, and whether
    // every statement only read.
    struct Progress {
        SentIn reached = SentIn::Transaction;
        std::optional<unsigned> endingError;
        bool onlyReads = true;
    };

    // Runs f on the session's connection; the first statement leases it.
    template <typename F>
    auto OnConn(F&& f) -> decltype(f(std::declval<Connection&>()));
    void Command(const char* sql);
    // Ends a transaction as a rollback or commit does on the server: `sql` is
    // what the console shows. The state was Open.
    void EndOnServer(const char* sql);
    // Runs f; a failure that ends a transaction on the server is noted before it goes on.
    template <typename F>
    void NotingEnding(F&& f);
    void NoteEnding(const DbError& err);
    void Reached(SentIn sent) { progress_.reached = std::max(progress_.reached, sent); }
    void Release() noexcept;

    Engine& engine_;
    std::unique_ptr<Connection> conn_;
    // Leased by a begin that sent nothing yet: its first statement may run
    // once more on a new connection when the server had closed the idle one.
    bool leaseUnsent_ = false;
    State state_;
    Policy policy_ = Policy::AllOrNothing;
    Progress progress_;
    std::chrono::milliseconds timeout_{0};
};

}  // namespace db
