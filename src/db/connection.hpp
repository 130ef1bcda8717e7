#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/deadline.hpp"
#include "db/connect_settings.hpp"
#include "db/row_set.hpp"
#include "db/prepared_cache.hpp"
#include "db/value.hpp"

namespace db {

// One open MySQL connection over TCP, utf8mb4, without reconnect and without
// multi-statements, with its prepared statements.
class Connection {
public:
    // Throws DbError when the server cannot be reached or refuses the login.
    static std::unique_ptr<Connection> Open(const ConnectSettings& settings);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One statement: through the text protocol when `textMode` (no parameters
    // allowed), otherwise as a prepared statement kept by its text. A failure
    // that leaves the connection unusable marks it broken. A statement that
    // passes `timeout` (0: the settings' statement time-out) is killed on the
    // server and fails with kStatementTimedOut; one whose client read gave up
    // is killed too. With a sink, the rows go to it a batch at a time and the
    // result holds none. Throws DbError.
    Result Run(const std::string& sql, std::span<const Param> params, bool textMode,
               std::chrono::milliseconds timeout = {}, RowSink* sink = nullptr);
    // A statement without result through the text protocol (START TRANSACTION,
    // COMMIT...), under the settings' statement time-out.
    void Command(std::string_view sql);
    // Begins a transaction. Once the connection runs with autocommit off, the
    // server opens the transaction at the next statement, so a begin costs no
    // round trip of its own; only the first one switches autocommit off.
    // True when something went to the server. Throws DbError.
    bool BeginImplicitly();
    // Statements outside a transaction commit on their own: switches
    // autocommit back on when a transaction left it off. Throws DbError.
    void EnsureAutocommit();
    void Ping();
    // Idle and still open: the server has neither closed the connection nor
    // sent anything on it (one non-blocking look at the socket).
    bool IdleAlive() const;

    bool broken() const { return broken_; }
    // Where it was last used (core::Waiter::Home; -1: on a thread of its own).
    int home() const { return home_; }
    void SetHome(int home) { home_ = home; }
    // The server reported an open transaction after the last statement.
    bool InTransaction() const;
    // The server runs this connection with autocommit on (as it opens).
    bool Autocommit() const;
    void MarkBroken() { broken_ = true; }
    int64_t openedAt() const { return openedAt_; }
    void SetOpenedAt(int64_t nanos) { openedAt_ = nanos; }
    // When the pool last took it back (or opened it).
    int64_t idleSince() const { return idleSince_; }
    void SetIdleSince(int64_t nanos) { idleSince_ = nanos; }
    // The share of the pool's jitter by which this connection retires early (0 to 1).
    double retireShare() const { return retireShare_; }
    void SetRetireShare(double share) { retireShare_ = share; }
    unsigned long ServerThreadId() const;
    const PreparedCache& statements() const { return statements_; }

private:
    Connection(st_mysql* mysql, const ConnectSettings& settings);
    template <typename F>
    auto Guard(F&& f) -> decltype(f());
    template <typename F>
    auto Watched(std::chrono::milliseconds timeout, core::Deadline deadline, F&& f) -> decltype(f());

    st_mysql* mysql_;
    ConnectSettings settings_;
    int heldSocket_;  // its socket's descriptor, held in its name (db::HoldSocket)
    PreparedCache statements_;
    bool broken_ = false;
    int home_ = -1;
    int64_t openedAt_ = 0;
    int64_t idleSince_ = 0;
    double retireShare_ = 0;
};

}  // namespace db
