#pragma once

#include <string>
#include <string_view>

namespace reports {

// How a chart groups its plans: by day, by week from the first date, or by month.
enum class Grouping { Day, Week, Month };

// "0" day, "1" week, any other text (the empty one included) month.
Grouping GroupingOf(std::string_view status);

// The day offset of the week key: 0 when the first date is a Monday up to 6
// for a Sunday, so weeks run Monday to Sunday and week 1 holds the first date.
// Only "YYYY-MM-DD" naming a real date counts; anything else gives 0.
int WeekDayOffset(std::string_view startTime);

// The SQL expression of the period key over the date column `column`. The
// week key has one "?" for the first date and comes back as a whole number.
std::string PeriodKey(Grouping grouping, std::string_view column, int dayOffset);

}  // namespace reports
