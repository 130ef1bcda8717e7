#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The date ranges of the nutrition judgement: calendar days as "2024-03-05".
namespace nutrition {

// The longest range: the stop day at most this many days after the start.
inline constexpr long kMaxRangeDays = 31;

// Days since 1970-01-01 of a date text "YYYY-MM-DD". Throws core::Error with
// the parser's text, e.g. `parsing time "2024-13-01": month out of range`.
long ParseDateText(std::string_view text);

// The date text of a day number.
std::string DateText(long day);

// The value under `key` of the parameter map as a day (absent or not a text
// reads as the empty text, which fails).
long DayOf(const nlohmann::json& parammaps, std::string_view key);

// The days from start to stop, both included (none when stop lies before
// start). Throws core::Error("日期范围过大") beyond kMaxRangeDays.
std::vector<std::string> RangeDays(long start, long stop);

}  // namespace nutrition
