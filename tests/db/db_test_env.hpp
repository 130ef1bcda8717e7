#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "db/connection.hpp"
#include "support/test_db.hpp"

namespace dbtest {

// The test binary's own database, dropped when the binary ends.
inline testsupport::TestDatabase& Db() {
    static testsupport::TestDatabase db("db");
    return db;
}

inline db::ConnectSettings Settings() { return Db().Settings(); }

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
