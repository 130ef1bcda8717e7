#pragma once

#include <optional>
#include <string>
#include <string_view>

// Decimal texts of numbers, as the reports and the nutrition figures write and
// read them.
namespace core {

// The shortest plain decimal text that reads back as the same double, never
// with an exponent (3.5, 30, -2, 0.0000001, 1000000000000000000000).
std::string PlainDecimal(double x);

// x written with exactly three decimals (its exact value rounded to the
// nearest 0.001, a tie to the even digit) and read back. Non-finite values
// stay as they are.
double Round3(double x);

// The number a plain decimal text spells: an optional sign, digits and at
// most one point, with a digit on at least one side of it ("12.5", "-0.25",
// ".5", "3."). Nothing for any other text (blanks, exponents, "inf", "nan",
// hexadecimal) and for a value beyond the range of a double.
std::optional<double> ReadPlainDecimal(std::string_view text);

}  // namespace core
