// The typing rule of texts by column type name, and the two rounding helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "restful/value_typing.hpp"

namespace {

using db::Value;

// typeName is the column type as the database names it, and expected carries both the kind and the
// value that the text should turn into.
struct GetValueCase {
    const char* name;
    Value raw;
    const char* typeName;
    Value expected;
};

// Typing applies to texts. A value that already has a type, or is null, comes back unchanged
// whatever the column is called: the number 5 stays a number under VARCHAR, and a null stays null
// under BIGINT.
class GetValue : public ::testing::TestWithParam<GetValueCase> {};

TEST_P(GetValue, TypesTheText) {
    const auto& c = GetParam();
    Value got = restful::getValue(c.raw, c.typeName);
    // The kind is checked on its own, so that a whole number returned where a double is expected,
    // such as 3 for 3.0, is reported as a difference of kind.
    EXPECT_EQ(got.kind(), c.expected.kind());
    EXPECT_EQ(got, c.expected) << got.ToText();
}

// Integer texts beyond 64 bits are clamped to these two limits, and round() below uses them in the
// same way.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Type names match exactly, so "int" leaves the text alone. Unsigned BIGINT stays text because
// 18446744073709551615 does not fit a signed 64-bit integer. Texts that are no number give 0, and
// unknown BOOL words give false. DECIMAL shows single precision: floats near 9876543 lie 1 apart,
// so 9876543.21 becomes 9876543, yet 0.1 comes back as the double 0.1 and not as the widened float
// 0.10000000149. 1e40 is beyond the range of a float and keeps its double value.
INSTANTIATE_TEST_SUITE_P(
    Table, GetValue,
    ::testing::Values(
        GetValueCase{"bigIdAboveInt32", Value("5000000000"), "BIGINT", Value(int64_t{5000000000})},
        GetValueCase{"intNegative", Value("-42"), "INT", Value(-42)},
        GetValueCase{"plusSign", Value("+7"), "SMALLINT", Value(7)},
        GetValueCase{"aboveRange", Value("99999999999999999999"), "BIGINT", Value(kMax)},
        GetValueCase{"belowRange", Value("-99999999999999999999"), "MEDIUMINT", Value(kMin)},
        GetValueCase{"fractionIsNoInteger", Value("12.5"), "INT", Value(0)},
        GetValueCase{"lettersAreNoInteger", Value("abc"), "TINYINT", Value(0)},
        GetValueCase{"emptyIsNoInteger", Value(""), "INTEGER", Value(0)},
        GetValueCase{"unsignedStaysText", Value("18446744073709551615"), "UNSIGNED BIGINT",
                     Value("18446744073709551615")},
        GetValueCase{"lowerCaseNameStaysText", Value("5"), "int", Value("5")},
        GetValueCase{"boolOne", Value("1"), "BOOL", Value(true)},
        GetValueCase{"boolT", Value("t"), "BOOL", Value(true)},
        GetValueCase{"boolTrueCapital", Value("True"), "BOOL", Value(true)},
        GetValueCase{"boolTRUE", Value("TRUE"), "BOOL", Value(true)},
        GetValueCase{"boolYesIsFalse", Value("yes"), "BOOL", Value(false)},
        GetValueCase{"boolZero", Value("0"), "BOOL", Value(false)},
        GetValueCase{"decimalTrailingZero", Value("12.50"), "DECIMAL", Value(12.5)},
        GetValueCase{"decimalWhole", Value("3"), "DECIMAL", Value(3.0)},
        GetValueCase{"decimalThreePlaces", Value("2.345"), "DECIMAL", Value(2.345)},
        GetValueCase{"decimalNegativeHalf", Value("-0.5"), "DECIMAL", Value(-0.5)},
        GetValueCase{"decimalTenth", Value("0.1"), "DECIMAL", Value(0.1)},
        GetValueCase{"singlePrecisionShows", Value("9876543.21"), "DECIMAL", Value(9876543.0)},
        GetValueCase{"doubleNotANumber", Value("abc"), "DOUBLE", Value(0.0)},
        GetValueCase{"floatText", Value("2.5"), "FLOAT", Value(2.5)},
        GetValueCase{"beyondSinglePrecision", Value("1e40"), "DECIMAL", Value(1e40)},
        GetValueCase{"nanTextIsNoNumber", Value("nan"), "DOUBLE", Value(0.0)},
        GetValueCase{"varcharStaysText", Value("12.50"), "VARCHAR", Value("12.50")},
        GetValueCase{"timeStaysText", Value("12:34:56"), "TIME", Value("12:34:56")},
        GetValueCase{"typedIntUnchanged", Value(5), "VARCHAR", Value(5)},
        GetValueCase{"typedDoubleUnchanged", Value(1.25), "INT", Value(1.25)},
        GetValueCase{"nullUnchanged", Value(), "BIGINT", Value()}),
    [](const auto& info) { return std::string(info.param.name); });

struct RoundCase {
    double x;
    int64_t expected;
};

// The result is a 64-bit integer, and converting a double outside that range, or a NaN, is
// undefined in C++. Such input therefore needs an answer of its own: 1e30 gives the largest value,
// -1e30 the smallest and NaN gives 0.
class Round : public ::testing::TestWithParam<RoundCase> {};

TEST_P(Round, HalvesAwayFromZero) { EXPECT_EQ(restful::round(GetParam().x), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Table, Round,
                         ::testing::Values(RoundCase{2.5, 3}, RoundCase{-2.5, -3}, RoundCase{2.4999, 2},
                                           RoundCase{-2.4999, -2}, RoundCase{0.0, 0}, RoundCase{-0.4, 0},
                                           RoundCase{1e30, kMax}, RoundCase{-1e30, kMin},
                                           RoundCase{std::nan(""), 0}));

// places is the number of decimals to keep, and it may be larger than a double can make use of.
struct ToFixedCase {
    double x;
    int places;
    double expected;
};

class ToFixed : public ::testing::TestWithParam<ToFixedCase> {};

// Compared exactly and without a tolerance, so the result must be the very double that the
// expected literal stands for.
TEST_P(ToFixed, RoundsTheDoubleValue) {
    EXPECT_EQ(restful::toFixed(GetParam().x, GetParam().places), GetParam().expected);
}

// 123.456 to one place goes from 1234.56 to 1235 and back to 123.5. Where scaling leaves the
// 64-bit range the input is returned as it is: 123456789.123 with 12 places would need about
// 1.2e20, above the limit of about 9.2e18.
INSTANTIATE_TEST_SUITE_P(Table, ToFixed,
                         ::testing::Values(ToFixedCase{1.005, 2, 1.0},  // 100.49999... below the half
                                           ToFixedCase{1.5, 0, 2.0}, ToFixedCase{-1.5, 0, -2.0},
                                           ToFixedCase{123.456, 1, 123.5}, ToFixedCase{2.345, 3, 2.345},
                                           ToFixedCase{1e300, 5, 1e300},         // scaled beyond 64 bits
                                           ToFixedCase{123456789.123, 12, 123456789.123},
                                           ToFixedCase{0.25, 400, 0.25}));       // no finite scale

}  // namespace
