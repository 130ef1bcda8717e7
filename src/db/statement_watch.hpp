#pragma once

#include <chrono>
#include <optional>
#include <stop_token>

#include "db/connect_settings.hpp"
#include "db/wait.hpp"

namespace db {

// The text of a statement stopped at its time-out (MariaDB's own number for
// a statement past max_statement_time).
inline constexpr unsigned kStatementTimedOut = 1969;

// Stops on the server the statement of connection `threadId`: KILL QUERY
// through a connection of its own (the statement's connection is busy or
// gone). False when the kill could not be sent.
bool KillQuery(const ConnectSettings& settings, unsigned long threadId);

// One statement under watch for the scope of its execution: when `timeout`
// passes before the scope ends, a watch thread of the process kills it on the
// server, so the blocked client call returns with an error. A timeout of 0
// watches nothing. The destructor waits for a kill under way, so no kill
// reaches the connection after the scope; it and Killed wait through the
// thread's current waiter. A statement of a request whose client went (the
// thread's stop token, core::CurrentStopToken, is stopped), before or while
// it runs, is killed at once, as one past its time-out, so that nobody's
// statement runs on for nobody.
class WatchedStatement {
public:
    WatchedStatement(const ConnectSettings& settings, unsigned long threadId, std::chrono::milliseconds timeout);
    ~WatchedStatement();
    WatchedStatement(const WatchedStatement&) = delete;
    WatchedStatement& operator=(const WatchedStatement&) = delete;

    // The time-out passed (or its request was given up) and the kill was sent.
    bool Killed() const;
    // The kill was not for the time-out: the server stops (its error then
    // says so, and the request is answered with it before the end).
    bool Stopping() const;

    struct Entry {
        std::chrono::steady_clock::time_point deadline;
        const ConnectSettings* settings;
        unsigned long threadId;
        bool killing = false;
        bool killed = false;
        bool stopping = false;  // killed because the server stops
        Bell* killSent = nullptr;  // the owner's, parked until the kill under way is sent
    };

private:
    // Its client went: the statement is due now.
    struct ClientGone {
        Entry* entry;
        void operator()() const;
    };

    mutable Entry entry_;  // its flags change under the watch's lock
    bool armed_;
    std::optional<std::stop_callback<ClientGone>> clientGone_;
};

// The server stops: every statement under watch now is killed at once, so
// that the requests waiting on them are answered (with the failure that says
// so) before their connections close.
void StopAllStatements();

}  // namespace db
