#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "db/connection.hpp"
#include "db/engine.hpp"
#include "support/test_db.hpp"

namespace dbtest {

// The test binary's own database, dropped when the binary ends.
inline testsupport::TestDatabase& Db() {
    static testsupport::TestDatabase db("db");
    return db;
}

inline db::ConnectSettings Settings() { return Db().Settings(); }

// Statements whose text holds `marker` still in the process list. A kill is
// sent before the error is answered and the server ends the statement a
// moment later, so the list is read a few times before it counts.
inline int StatementsLeft(const std::string& marker) {
    db::Engine admin(Settings());
    std::string sql = "SELECT COUNT(*) AS n FROM information_schema.PROCESSLIST WHERE INFO LIKE '%" + marker +
                      "%' AND INFO NOT LIKE '%PROCESSLIST%'";
    int64_t n = 0;
    for (int i = 0; i < 50; ++i) {
        n = *admin.Query(sql).Get(0, "n")->ToInt64();
        if (n == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return static_cast<int>(n);
}

// Sets TZ for the scope of a test and restores it after.
class ZoneScope {
public:
    explicit ZoneScope(const std::string& zone) {
        if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (had_) {
            ::setenv("TZ", old_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace dbtest
