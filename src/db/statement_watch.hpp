#pragma once

#include <chrono>

#include "db/connection.hpp"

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
// reaches the connection after the scope.
class WatchedStatement {
public:
    WatchedStatement(const ConnectSettings& settings, unsigned long threadId, std::chrono::milliseconds timeout);
    ~WatchedStatement();
    WatchedStatement(const WatchedStatement&) = delete;
    WatchedStatement& operator=(const WatchedStatement&) = delete;

    // The time-out passed and the kill was sent.
    bool Killed() const;

    struct Entry {
        std::chrono::steady_clock::time_point deadline;
        const ConnectSettings* settings;
        unsigned long threadId;
        bool killing = false;
        bool killed = false;
    };

private:
    Entry entry_;
    bool armed_;
};

}  // namespace db
