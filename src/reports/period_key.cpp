/*
 * Turns a grouping code into the SQL expression that plans are grouped by. For weeks,
 * WeekDayOffset first measures how far the start date lies after its Monday, and PeriodKey adds
 * that to the day difference so that weeks change on Mondays.
 */
#include "reports/period_key.hpp"

#include <chrono>

namespace reports {

namespace {

// Two or four decimal digits exactly; -1 otherwise.
int Digits(std::string_view s) {
    int v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return -1;
        v = v * 10 + (ch - '0');
    }
    return v;
}

}  // namespace

Grouping GroupingOf(std::string_view status) {
    if (status == "0") return Grouping::Day;
    if (status == "1") return Grouping::Week;
    return Grouping::Month;
}

int WeekDayOffset(std::string_view startTime) {
    if (startTime.size() != 10 || startTime[4] != '-' || startTime[7] != '-') return 0;
    int y = Digits(startTime.substr(0, 4));
    int m = Digits(startTime.substr(5, 2));
    int d = Digits(startTime.substr(8, 2));
    if (y < 0 || m < 0 || d < 0) return 0;
    std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                     std::chrono::day(static_cast<unsigned>(d))};
    // Rejects a well-formed text that names no real day, such as February 30, before the
    // conversion to sys_days.
    if (!date.ok()) return 0;
    // iso_encoding: Monday 1 ... Sunday 7.
    unsigned iso = std::chrono::weekday(std::chrono::sys_days(date)).iso_encoding();
    return static_cast<int>(iso) - 1;
}

// Only the week key has a placeholder, so the start date must be bound for that grouping alone.
// For a Wednesday start the offset is 2: the Sunday after gives floor((4 + 2) / 7 + 1) = 1, and
// the Monday after that gives floor((5 + 2) / 7 + 1) = 2.
std::string PeriodKey(Grouping grouping, std::string_view column, int dayOffset) {
    std::string c(column);
    switch (grouping) {
        case Grouping::Day: return "DATE_FORMAT(" + c + ", '%Y-%m-%d')";
        case Grouping::Month: return "DATE_FORMAT(" + c + ", '%Y-%m')";
        case Grouping::Week: break;
    }
    // The offset is one digit of ours, never request text.
    return "CAST(FLOOR((DATEDIFF(" + c + ", ?) + " + std::to_string(dayOffset % 7) + ") / 7 + 1) AS SIGNED)";
}

}  // namespace reports
