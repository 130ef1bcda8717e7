// Plain decimal texts read and written.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "core/decimal.hpp"

namespace {

struct ReadCase {
    const char* text;
    std::optional<double> expected;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its text; without
// it the struct would be printed as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ReadPlainDecimal : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadPlainDecimal, Value) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(core::ReadPlainDecimal(c.text), c.expected);
}

// A digit on one side of the point is enough, and the whole text must match. Exponents, hex,
// "inf", "nan" and a leading space are forms strtod would accept, so they guard against handing
// the text straight to it.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadPlainDecimal,
    ::testing::Values(ReadCase{"12.34567", 12.34567}, ReadCase{"-0.25", -0.25}, ReadCase{"+3", 3.0},
                      ReadCase{"30", 30.0}, ReadCase{".5", 0.5}, ReadCase{"3.", 3.0}, ReadCase{"0.000", 0.0},
                      ReadCase{"", std::nullopt}, ReadCase{"-", std::nullopt}, ReadCase{".", std::nullopt},
                      ReadCase{"1e5", std::nullopt}, ReadCase{"inf", std::nullopt}, ReadCase{"nan", std::nullopt},
                      ReadCase{"0x10", std::nullopt}, ReadCase{" 1", std::nullopt}, ReadCase{"1 ", std::nullopt},
                      ReadCase{"1.2.3", std::nullopt}, ReadCase{"--1", std::nullopt}, ReadCase{"1,5", std::nullopt},
                      ReadCase{"abc", std::nullopt}));

// The text is 1e400, above the largest double (about 1.8e308); it must give no value rather than
// infinity.
TEST(ReadPlainDecimal, BeyondTheRangeOfADoubleIsNoNumber) {
    EXPECT_EQ(core::ReadPlainDecimal("1" + std::string(400, '0')), std::nullopt);
}

// 2.0625 is 33/16, which a double holds exactly, so it alone here is a true tie.
TEST(Round3, ThreeDecimalsTiesToEven) {
    EXPECT_EQ(core::Round3(12.3456789), 12.346);
    EXPECT_EQ(core::Round3(1.2345), 1.234);  // the double nearest 1.2345 lies below the tie
    EXPECT_EQ(core::Round3(2.0625), 2.062);  // an exact tie goes to the even digit
    EXPECT_EQ(core::Round3(-1.2345), -1.234);
}

}  // namespace
