#pragma once

#include <bitset>
#include <chrono>
#include <optional>
#include <string_view>

namespace synchro {

// A minute of the local calendar.
struct LocalMinute {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    friend bool operator==(const LocalMinute&, const LocalMinute&) = default;
};

// A five-field cron schedule (minute, hour, day of month, month, day of
// week; Sunday is 0 or 7). Each field is "*", a value, a range "a-b", a step
// "*/n", "a/n" (from a to the field's end) or "a-b/n", or a list of those.
// Day of month and day of week both restricted: either may match; when either
// is written with a leading "*" (Vixie cron's reading), both must.
class CronSchedule {
public:
    // Throws core::Error naming the field that is refused.
    static CronSchedule Parse(std::string_view expression);

    bool Matches(const LocalMinute& m) const;

    // The first matching minute after `after`; nothing when none comes within
    // eight years (a day that never exists, such as 30 February).
    std::optional<LocalMinute> next_after(const LocalMinute& after) const;

private:
    bool DayMatches(const LocalMinute& m) const;

    std::bitset<60> minutes_;
    std::bitset<24> hours_;
    std::bitset<32> days_;
    std::bitset<13> months_;
    std::bitset<7> weekdays_;
    bool anyDay_ = true;
    bool anyWeekday_ = true;
};

// Local time of a clock reading and back (a minute that the clock skips at a
// change to summer time comes out as the minute after it).
LocalMinute ToLocalMinute(std::chrono::system_clock::time_point t);
std::chrono::system_clock::time_point FromLocalMinute(const LocalMinute& m);

}  // namespace synchro
