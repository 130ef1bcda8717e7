#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "db/connection.hpp"
#include "db/db_error.hpp"
#include "db/engine.hpp"
#include "db/retry_rule.hpp"
#include "db/row_set.hpp"
#include "db/value.hpp"

namespace db {

// What a transaction will hold, said at its begin.
enum class Holds {
    Statements,  // any number of statements, reads or writes
    OneRead,     // a single statement, which only reads
};

// One request's unit of work on the engine: a single leased connection
// (taken at the first statement), usually one transaction. Destroying it rolls
// back an unfinished transaction and returns the connection, so every way out
// of a handler releases it. Statements take turns under the session's lock, so
// worker tasks of one request may share it.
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
    // A transaction that holds one read is no more than that statement run on
    // its own: it runs so, in autocommit mode, and its commit or rollback
    // sends nothing (the console still shows them). A statement after that
    // read opens a transaction on the server as usual.
    void Begin(Holds holds = Holds::Statements);
    // COMMIT; nothing without a transaction. Throws DbError when the commit
    // fails or an earlier error already ended the transaction on the server.
    void Commit();
    // ROLLBACK; nothing without a transaction. Throws DbError.
    void Rollback();
    // Rolls back what is open (errors swallowed) and returns the connection.
    void Close() noexcept;
    bool InTransaction() const;
    // The first failure of a statement, begin or commit of this session that
    // ends a transaction on the server (a deadlock or certification failure, a
    // lost connection), with how far the session's statements had gone by then:
    // what MayRunAgain decides on. Nothing when none came.
    std::optional<WorkFailure> EndingFailure() const;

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
    // Runs f on the session's connection; the first statement leases it.
    template <typename F>
    auto OnConn(F&& f) -> decltype(f(std::declval<Connection&>()));
    void CommandLocked(const char* sql);
    // Ends a one-read transaction, which left nothing open on the server:
    // false when the transaction is not one.
    bool EndAloneLocked(const char* sql);
    // Runs f; a failure that ends a transaction on the server is noted before it goes on.
    template <typename F>
    void NotingEnding(F&& f);
    void NoteEnding(const DbError& err);
    // The session's statements have gone this far (never back).
    void Reached(SentIn sent) { sent_ = std::max(sent_, sent); }
    void ReleaseLocked() noexcept;

    Engine& engine_;
    mutable std::mutex mu_;
    std::unique_ptr<Connection> conn_;
    bool tx_ = false;
    bool unsent_ = false;  // leased by a begin that sent nothing yet
    // A one-read transaction, which leaves nothing open on the server: its
    // read still to come, or run.
    enum class Alone { No, ReadAhead, ReadRan };
    Alone alone_ = Alone::No;
    std::optional<DbError> ended_;
    std::optional<unsigned> endingError_;
    SentIn sent_ = SentIn::Transaction;
    std::chrono::milliseconds timeout_{0};
};

}  // namespace db
