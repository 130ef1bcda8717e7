#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>

#include "core/deadline.hpp"
#include "db/connect_settings.hpp"
#include "db/wait.hpp"

namespace db {

namespace detail {
class Watcher;
struct Shard;
}

// The text of a statement stopped at its time-out (MariaDB's own number for
// a statement past max_statement_time).
inline constexpr unsigned kStatementTimedOut = 1969;

// Stops on the server the statement of connection `threadId`: KILL QUERY
// through a connection of its own (the statement's connection is busy or
// gone). False when the kill could not be sent.
bool KillQuery(const ConnectSettings& settings, unsigned long threadId);

// One statement under watch for the scope of its execution: when `timeout`
// (or `deadline`, the request's, when that comes first) passes before the scope
// ends, a watch thread of the process kills it on the server, so the blocked
// client call returns with an error. A timeout of 0 and a deadline never
// reached watch nothing. The socket waits of the statement end so, at the
// kill, never by themselves at the deadline: a wait cut short would leave
// the connection mid-reply, and its rollback and its kill could not be
// sent. The destructor waits for a kill under way, so no kill reaches the
// connection after the scope; it and Killed wait through the thread's
// current waiter. A statement of a request whose client went (the thread's
// stop token, core::CurrentStopToken, is stopped), before or while it runs,
// is killed as one past its time-out once it has run on for the settings'
// clientGoneGrace, so that nobody's statement runs on for nobody, while one
// about to end (a load whose clients all leave at once) ends by itself and
// leaves its connection whole.
class WatchedStatement {
public:
    WatchedStatement(const ConnectSettings& settings, unsigned long threadId, std::chrono::milliseconds timeout,
                     core::Deadline deadline = {});
    ~WatchedStatement();
    WatchedStatement(const WatchedStatement&) = delete;
    WatchedStatement& operator=(const WatchedStatement&) = delete;

    // The time-out passed (or its request was given up) and the kill was sent.
    bool Killed() const;
    // The kill was not for the time-out: the server stops (its error then
    // says so, and the request is answered with it before the end).
    bool Stopping() const;

    // The deadline and the bell change under the lock of the entry's shard;
    // the flags are read without it, so that a statement that ends in time
    // takes no lock but its shard's, once to enter and once to leave.
    struct Entry {
        std::chrono::steady_clock::time_point deadline;
        const ConnectSettings* settings;
        unsigned long threadId;
        detail::Shard* shard = nullptr;
        std::atomic<bool> killing{false};
        std::atomic<bool> killed{false};
        std::atomic<bool> stopping{false};  // killed because the server stops
        Bell* killSent = nullptr;  // the owner's, parked until the kill under way is sent
    };

private:
    // Its client went: the statement is due at the end of its grace.
    struct ClientGone {
        Entry* entry;
        void operator()() const;
    };

    mutable Entry entry_;
    bool armed_;
    std::optional<std::stop_callback<ClientGone>> clientGone_;
};

// The server stops: every statement under watch now is killed at once, so
// that the requests waiting on them are answered (with the failure that says
// so) before their connections close.
void StopAllStatements();

}  // namespace db
