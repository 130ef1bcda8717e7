/*
 * Parses five-field cron expressions and finds the next minute that matches one. Parse turns each
 * field into a bit set indexed by the value itself, and next_after walks the calendar against
 * those sets, skipping whole months, days and hours that cannot match. The search works on plain
 * calendar fields without a time zone; only the two conversions at the end consult the local zone.
 */
#include "synchro/cron_schedule.hpp"

#include <charconv>
#include <ctime>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace synchro {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long DaysFromCivil(int y, int m, int d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // Days since 1 March: March 1 gives 2 / 5 = 0, April 1 gives (153 + 2) / 5 = 31.
    const long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

int Weekday(const LocalMinute& m) {
    const long d = DaysFromCivil(m.year, m.month, m.day);
    // The remainder is negative before 1970, and adding 11 keeps the sum positive: day 0 gives 11
    // % 7 = 4, day -1 gives 10 % 7 = 3, a Wednesday.
    return static_cast<int>(((d % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
}

std::optional<int> Number(std::string_view s) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t next = s.find(sep, at);
        // An empty piece is kept, so "1,,2" yields an empty item that Number later refuses.
        parts.push_back(s.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) return parts;
        at = next + 1;
    }
}

// The values of one field within [lo, hi]; false when the text is refused.
bool ParseField(std::string_view text, int lo, int hi, std::vector<bool>& out, bool& any) {
    // One entry more than hi, so that a value is its own index; entries below lo stay false.
    out.assign(static_cast<std::size_t>(hi) + 1, false);
    // As in Vixie cron: a field written with a leading "*" ("*/1", "*/2",
    // "*,5") counts as unrestricted when day of month meets day of week.
    any = text.starts_with('*');
    for (std::string_view item : Split(text, ',')) {
        int step = 1;
        const std::size_t slash = item.find('/');
        if (slash != std::string_view::npos) {
            const auto n = Number(item.substr(slash + 1));
            // A step of zero would keep the loop below on the same value for ever.
            if (!n || *n <= 0) return false;
            step = *n;
            item = item.substr(0, slash);
        }
        int first = lo;
        int last = hi;
        if (item != "*") {
            const std::size_t dash = item.find('-');
            const auto a = Number(item.substr(0, dash));
            if (!a) return false;
            first = *a;
            if (dash != std::string_view::npos) {
                const auto b = Number(item.substr(dash + 1));
                if (!b) return false;
                last = *b;
            } else if (slash == std::string_view::npos) {
                last = first;  // a lone value; "a/n", whatever n, runs to the field's end
            }
        }
        // A range does not wrap around: "50-10" is refused.
        if (first < lo || last > hi || first > last) return false;
        // Counted without passing `last`: a step of up to INT_MAX would overflow.
        for (int v = first;; v += step) {
            out[static_cast<std::size_t>(v)] = true;
            // With "0/55" in minutes, 59 - 0 leaves room for a step to 55; there 59 - 55 = 4 is
            // less than 55 and the loop ends.
            if (last - v < step) break;
        }
    }
    return true;
}

template <std::size_t N>
void Fill(std::bitset<N>& bits, const std::vector<bool>& values) {
    for (std::size_t i = 0; i < N && i < values.size(); ++i) bits[i] = values[i];
}

}  // namespace

CronSchedule CronSchedule::Parse(std::string_view expression) {
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at < expression.size();) {
        const std::size_t start = expression.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        const std::size_t end = expression.find_first_of(" \t", start);
        fields.push_back(expression.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        at = end == std::string_view::npos ? expression.size() : end;
    }
    if (fields.size() != 5)
        throw core::Error("expected exactly 5 fields, found " + std::to_string(fields.size()) + ": " +
                          std::string(expression));
    static constexpr const char* kNames[] = {"minute", "hour", "day of month", "month", "day of week"};
    static constexpr int kLo[] = {0, 0, 1, 1, 0};
    static constexpr int kHi[] = {59, 23, 31, 12, 7};
    CronSchedule s;
    std::vector<bool> values[5];
    bool any[5] = {};
    for (int i = 0; i < 5; ++i)
        if (!ParseField(fields[static_cast<std::size_t>(i)], kLo[i], kHi[i], values[i], any[i]))
            throw core::Error(std::string("invalid ") + kNames[i] + " field: " +
                              std::string(fields[static_cast<std::size_t>(i)]));
    Fill(s.minutes_, values[0]);
    Fill(s.hours_, values[1]);
    Fill(s.days_, values[2]);
    Fill(s.months_, values[3]);
    Fill(s.weekdays_, values[4]);
    // Sunday may be written 0 or 7, but Weekday returns 0 to 6, so "5-7" has to set bit 0 as well.
    if (values[4][7]) s.weekdays_[0] = true;
    s.anyDay_ = any[2];
    s.anyWeekday_ = any[4];
    return s;
}

bool CronSchedule::Matches(const LocalMinute& m) const {
    return minutes_[static_cast<std::size_t>(m.minute)] && hours_[static_cast<std::size_t>(m.hour)] &&
           months_[static_cast<std::size_t>(m.month)] && DayMatches(m);
}

bool CronSchedule::DayMatches(const LocalMinute& m) const {
    const bool dayOk = days_[static_cast<std::size_t>(m.day)];
    const bool weekdayOk = weekdays_[static_cast<std::size_t>(Weekday(m))];
    if (anyDay_ || anyWeekday_) return dayOk && weekdayOk;
    return dayOk || weekdayOk;
}

std::optional<LocalMinute> CronSchedule::next_after(const LocalMinute& after) const {
    LocalMinute m = after;
    auto nextDay = [&m] {
        m.hour = 0;
        m.minute = 0;
        if (++m.day > DaysInMonth(m.year, m.month)) {
            m.day = 1;
            if (++m.month > 12) {
                m.month = 1;
                ++m.year;
            }
        }
    };
    auto nextHour = [&] {
        m.minute = 0;
        if (++m.hour > 23) nextDay();
    };
    auto nextMinute = [&] {
        if (++m.minute > 59) nextHour();
    };
    // Stepping first makes the result strictly later than `after`, so a caller passing back the
    // last result moves on.
    nextMinute();
    // Eight years span the longest gap between leap days, such as 2096 to 2104. A date that does
    // not exist, such as February 30, ends the search with nullopt.
    const int limit = after.year + 8;
    while (m.year <= limit) {
        if (!months_[static_cast<std::size_t>(m.month)]) {
            // Moving to the last day first lets nextDay roll over to the 1st of the next month at
            // 00:00.
            m.day = DaysInMonth(m.year, m.month);
            nextDay();
        } else if (!DayMatches(m)) {
            nextDay();
        } else if (!hours_[static_cast<std::size_t>(m.hour)]) {
            // The checks run from month down to minute, and each jump resets the smaller fields to
            // their start, so no matching minute is passed over.
            nextHour();
        } else if (!minutes_[static_cast<std::size_t>(m.minute)]) {
            nextMinute();
        } else {
            return m;
        }
    }
    return std::nullopt;
}

LocalMinute ToLocalMinute(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    // Seconds are dropped: 10:05:59 becomes 10:05.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

std::chrono::system_clock::time_point FromLocalMinute(const LocalMinute& m) {
    std::tm tm{};
    tm.tm_year = m.year - 1900;
    tm.tm_mon = m.month - 1;
    tm.tm_mday = m.day;
    tm.tm_hour = m.hour;
    tm.tm_min = m.minute;
    // A negative value has mktime work out whether daylight saving time applies at that date.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace synchro
