#pragma once

#include <string>

#include "core/decimal.hpp"
#include "db/value.hpp"

// How nutrient figures are written and read.
namespace nutrition {

using core::PlainDecimal;
using core::Round3;

// A supply figure of a row: a number as it is, a decimal text as its number;
// 0 for anything else (absent, NULL, another text, a date).
double FigureOf(const db::Value& v);

}  // namespace nutrition
