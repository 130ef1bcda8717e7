#pragma once

#include <nlohmann/json_fwd.hpp>

#include "db/row_set.hpp"
#include "db/value.hpp"

// The shapers of the formula nutrition reports: one indicator row per figure,
// shown as given and weighted by the row's Hrate and Srate. They read no
// request, run no statement and never fail.
namespace reports {

// A figure or factor of a row: a number as it is, a plain decimal text as the
// number it spells; 0 for anything else (absent, another text, a date).
double NutritionFigure(const db::Value* v);

// Rounded to three decimals (the exact value to the nearest 0.001, a tie to
// the even digit); not-a-number and the infinities come back unchanged.
double TransFloat(double x);

// {"code": 0, "data": the rows (null for none), "list": {"data": the
// indicator rows}, "message": "ok"}; an indicator row is {"ft", "index",
// "tmr", "cyl"} (getAccuracyV7 adds the row's "tname" and "ftid"). A weighted
// value beyond the range of a double is null.
nlohmann::ordered_json getAccuracyV7(const db::RowSet& queryList);
nlohmann::ordered_json getAccuracyV8(const db::RowSet& queryList);

}  // namespace reports
