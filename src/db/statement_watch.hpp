#pragma once

#include <chrono>

#include "db/connection.hpp"

namespace db {

class Bell;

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
// thread's current waiter.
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
        Bell* killSent = nullptr;  // the owner's, parked until the kill under way is sent
    };

private:
    mutable Entry entry_;  // its flags change under the watch's lock
    bool armed_;
};

}  // namespace db
