#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reports/chart_frame.hpp"

// Pieces of the efficiency charts' statements that look a figure up per pen
// and day (or per formula and day) once, as derived tables to join on,
// instead of a subquery per line. Each piece carries the request values its
// placeholders bind, in text order.
namespace reports {

struct Sql {
    std::string text;
    std::vector<Bind> binds;
};
Sql operator+(Sql a, const Sql& b);
// Text without placeholders.
Sql Text(std::string_view text);
// Text whose placeholders are the range and the farm: start, stop, farm.
Sql Ranged(std::string_view text);
// The period key's marker with its bind.
Sql Period();

// The counted unloading lines `d` of the range's plans `dp` (line type 0, plan
// types 0, 1, 2 and 5): FROM and WHERE.
Sql CountedLines();

// Pen-days (pastureid, barid, day) of the counted lines at their delivery
// date, and at their plan's date.
Sql LinePenDays();
Sql PlanPenDays();
// Pen-days of the farm's daily demand rows of the range.
Sql DemandPenDays();

// (pastureid, barid, day, at): the date of the pen's current milk records at
// each pen-day of `penDays`, the latest on or before the day; pen-days
// without one are left out.
Sql CurrentMilkDate(const Sql& penDays);

// (barid, day, dm): the dry-matter content of the pen at each pen-day of
// `penDays`: the average of its records of the latest date on or before the
// day; pen-days without one are left out.
Sql DryMatterAt(const Sql& penDays);

// (tempid, day, milk): the milk of the pens of each formula on each delivery
// day of the counted lines, each pen once, from its current records at that
// day.
Sql FormulaMilk();

// (barid, day, remain): the leftover of each pen on each day of the range.
Sql Leftovers();

}  // namespace reports
