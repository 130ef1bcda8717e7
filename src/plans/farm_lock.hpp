#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/session.hpp"

namespace plans {

// A named lock of the database server held by the session's connection for
// one scope, so that two requests never work on the same farm's plan at once
// (a double click waits for the first run and then finds its demand planned).
// The name carries the database, so farms of other databases on the same
// server do not wait for each other.
// The lock that numbers the trips of one shift (purpose this and the shift):
// every writer of new trips of the current plan takes it around counting and
// writing them, so two never draw the same number.
inline constexpr std::string_view kTripSortLock = "tripsort.";
std::string TripSortLockPurpose(int64_t times);

class FarmLock {
public:
    // Waits at most `waitSeconds`; throws core::Error when the lock is not
    // had in that time and db::DbError when the server refuses.
    FarmLock(db::Session& session, std::string_view purpose, int64_t farm, int waitSeconds);
    // Releases the lock; a failure is swallowed (the lock ends with the connection).
    ~FarmLock();
    FarmLock(const FarmLock&) = delete;
    FarmLock& operator=(const FarmLock&) = delete;

    // The lock's name on the server: purpose, farm and a digest of the database name.
    static std::string NameSql();

private:
    db::Session& session_;
    std::string purpose_;
    int64_t farm_;
};

}  // namespace plans
