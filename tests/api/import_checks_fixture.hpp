#pragma once

// The clock of the spreadsheet import's checks: noon of 2024-06-01 in the
// local zone, whatever the zone.
#include <cstdint>
#include <ctime>

#include "core/clock.hpp"

namespace importtest {

inline int64_t FixedNoon() {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 5;
    t.tm_mday = 1;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t)) * 1000000000;
}
inline const core::NanoClock kClock = [] { return FixedNoon(); };

}  // namespace importtest
