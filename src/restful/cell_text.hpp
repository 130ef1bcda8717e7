#pragma once

#include <string>

#include "db/value.hpp"

namespace restful {

// The default text form of a typed value in a spreadsheet cell: integers in
// digits; doubles in their shortest form, in exponent form ("2.5e+06",
// "5e-05") when the decimal exponent is below -4 or 6 and above; booleans as
// "true"/"false"; date-times as "2006-01-02 15:04:05 +0800 CST"; NULL empty.
std::string CellText(const db::Value& v);

// Shortest round-trip double with the exponent rule above.
std::string ShortestDouble(double v);

}  // namespace restful
