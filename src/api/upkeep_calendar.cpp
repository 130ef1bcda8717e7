/*
 * Turns one maintenance record into a calendar entry: a key from its planned day, a one-digit
 * state and a '#'-joined value.
 */
#include "api/upkeep_calendar.hpp"

namespace api {

std::optional<std::string> UpkeepKey(const std::string& plantime) {
    if (plantime.size() < 9) return std::nullopt;
    std::string key = "m";
    // With 9 characters ending in '0', substr(9) is the empty tail, not out of range, and the key
    // is "m".
    key += plantime.substr(plantime[8] == '0' ? 9 : 8);
    return key;
}

char UpkeepState(const std::string& flowCompeleted, const std::string& plantime, const std::string& today) {
    if (!(flowCompeleted < "2")) return '1';
    return plantime < today ? '2' : '0';
}

std::string UpkeepValue(const std::string& upkeepName, const std::string& planId, char state,
                        const std::string& recordId, const std::string& pushbackId) {
    std::string v = upkeepName;
    v += '#';
    v += planId;
    v += '#';
    v += state;
    v += '#';
    v += recordId;
    v += '#';
    v += pushbackId;
    return v;
}

}  // namespace api
