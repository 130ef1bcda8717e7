#pragma once

#include <string>

#include "db/value.hpp"

// How nutrient figures are written and read.
namespace nutrition {

// The shortest plain decimal text that reads back as the same double, never
// with an exponent (3.5, 30, -2, 0.0000001, 27.599999999999998).
std::string PlainDecimal(double x);

// x written with exactly three decimals (its exact value rounded to the
// nearest 0.001, a tie to the even digit) and read back. Non-finite values
// stay as they are.
double Round3(double x);

// A supply figure of a row: a number as it is, a decimal text as its number;
// 0 for anything else (absent, NULL, another text, a date).
double FigureOf(const db::Value* v);

}  // namespace nutrition
