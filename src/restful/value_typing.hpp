#pragma once

#include <cstdint>
#include <string_view>

#include "db/value.hpp"

namespace restful {

// Types a value that the database delivered as text by its column's type name
// (compared exactly): integer names parse as 64-bit integers (0 when not whole,
// the nearest limit when out of range), "BOOL" as a boolean, "FLOAT", "DOUBLE"
// and "DECIMAL" as single precision widened and rounded to the text's places;
// every other name keeps the text. Typed values and null come back unchanged.
db::Value getValue(const db::Value& raw, std::string_view typeName);

// Halves away from zero: round(2.5) = 3, round(-2.5) = -3. Saturates at the
// 64-bit limits; NaN gives 0.
int64_t round(double x);

// x rounded to n decimal places on its double value: toFixed(1.005, 2) = 1.
// A value whose scaled form lies outside the 64-bit range comes back unchanged.
double toFixed(double x, int n);

}  // namespace restful
