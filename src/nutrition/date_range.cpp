/*
 * Turns calendar dates between their text form and a count of days since 1970-01-01, so that
 * ranges become plain integer arithmetic. A date text is consumed from the left, and the first
 * part that does not fit ends the parse with a core::Error. DayOf feeds a value from a JSON map
 * into that parser; RangeDays walks day numbers and turns them back into texts.
 */
#include "nutrition/date_range.hpp"

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace nutrition {

namespace {

// Appears in error messages alone; changing it does not change what ParseDateText accepts.
constexpr std::string_view kLayout = "2006-01-02";

bool Digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Has no overflow check and expects digits, so callers run Digits first and pass at most four
// characters (9999).
int Number(std::string_view s) {
    int n = 0;
    for (char c : s) n = n * 10 + (c - '0');
    return n;
}

[[noreturn]] void CannotParse(std::string_view text, std::string_view rest, std::string_view element) {
    throw core::Error("parsing time \"" + std::string(text) + "\" as \"" + std::string(kLayout) +
                      "\": cannot parse \"" + std::string(rest) + "\" as \"" + std::string(element) + "\"");
}

[[noreturn]] void OutOfRange(std::string_view text, std::string_view what) {
    throw core::Error("parsing time \"" + std::string(text) + "\": " + std::string(what) + " out of range");
}

}  // namespace

// `rest` shrinks as parts are accepted, so an error quotes what was still unread. "2024-3-05"
// fails at the month with rest "3-05", since "3-" is not two digits.
long ParseDateText(std::string_view text) {
    std::string_view rest = text;
    if (rest.size() < 4 || !Digits(rest.substr(0, 4))) CannotParse(text, rest, "2006");
    int year = Number(rest.substr(0, 4));
    rest.remove_prefix(4);
    if (rest.empty() || rest.front() != '-') CannotParse(text, rest, "-");
    rest.remove_prefix(1);
    if (rest.size() < 2 || !Digits(rest.substr(0, 2))) CannotParse(text, rest, "01");
    unsigned month = static_cast<unsigned>(Number(rest.substr(0, 2)));
    if (month < 1 || month > 12) OutOfRange(text, "month");
    rest.remove_prefix(2);
    if (rest.empty() || rest.front() != '-') CannotParse(text, rest, "-");
    rest.remove_prefix(1);
    if (rest.size() < 2 || !Digits(rest.substr(0, 2))) CannotParse(text, rest, "02");
    unsigned day = static_cast<unsigned>(Number(rest.substr(0, 2)));
    rest.remove_prefix(2);
    // Tested before the day's range, so "2024-02-30x" reports extra text, not a day out of range.
    if (!rest.empty()) {
        throw core::Error("parsing time \"" + std::string(text) + "\": extra text: \"" + std::string(rest) + "\"");
    }
    std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    // ok() knows month lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
    if (day < 1 || !ymd.ok()) OutOfRange(text, "day");
    return std::chrono::sys_days(ymd).time_since_epoch().count();
}

std::string DateText(long day) {
    std::chrono::year_month_day ymd{std::chrono::sys_days(std::chrono::days(day))};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

long DayOf(const nlohmann::json& parammaps, std::string_view key) {
    std::string text;
    if (parammaps.is_object()) {
        auto it = parammaps.find(key);
        if (it != parammaps.end() && it->is_string()) text = it->get<std::string>();
    }
    return ParseDateText(text);
}

std::vector<std::string> RangeDays(long start, long stop) {
    // Compares the distance, not the count: start 0 and stop 31 pass and give 32 texts.
    if (stop - start > kMaxRangeDays) throw core::Error("日期范围过大");
    std::vector<std::string> days;
    for (long d = start; d <= stop; ++d) days.push_back(DateText(d));
    return days;
}

}  // namespace nutrition
