#include "plans/farm_lock.hpp"

#include "core/error.hpp"

namespace plans {

std::string TripSortLockPurpose(int64_t times) {
    std::string purpose(kTripSortLock);
    purpose += std::to_string(times);
    return purpose;
}

std::string FarmLock::NameSql() {
    // At most 64 characters: a short purpose, up to 20 digits, 32 of the digest.
    return "LEFT(CONCAT(?, '.', ?, '.', MD5(DATABASE())), 64)";
}

FarmLock::FarmLock(db::Session& session, std::string_view purpose, int64_t farm, int waitSeconds)
    : session_(session), purpose_(purpose), farm_(farm) {
    const db::Param p[] = {purpose_, farm_, waitSeconds};
    std::string sql = "SELECT GET_LOCK(";
    sql += NameSql();
    sql += ", ?) AS got";
    db::RowSet rows = session_.Query(sql, p);
    if (rows.empty() || rows.Cell(0, "got").As<int64_t>(0) != 1) {
        // A NULL comes back when the server could not take the lock at all.
        std::string text = "another request is still working on the plan of farm ";
        text += std::to_string(farm_);
        throw core::Error(text);
    }
}

FarmLock::~FarmLock() {
    // Tolerated: a lock that is not released here ends with its connection.
    try {
        const db::Param p[] = {purpose_, farm_};
        std::string sql = "SELECT RELEASE_LOCK(";
        sql += NameSql();
        sql += ") AS released";
        session_.Query(sql, p);
    } catch (...) {
    }
}

}  // namespace plans
