// The cell checks of the spreadsheet import: numbers, column lists and the
// row object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/import_checks.hpp"
#include "support/json.hpp"

namespace {

using nlohmann::json;

struct NumberCase {
    std::string text;
    bool ok;
};

// GoogleTest finds this by argument-dependent lookup and shows the text in a failure instead of
// the struct's raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class NumberCases : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberCases, NonNegativeDecimal) {
    EXPECT_EQ(api::IsNonNegativeNumber(GetParam().text), GetParam().ok) << GetParam().text;
}

// The whole text must be a number, so a leading blank, a decimal comma or an exponent without
// digits is refused. "-0" passes because its value is not below zero, while "1e400" is too large
// for a double and fails like the words for infinity and not-a-number.
INSTANTIATE_TEST_SUITE_P(ImportChecks, NumberCases,
                         ::testing::Values(NumberCase{"0", true}, NumberCase{"12", true}, NumberCase{"12.5", true},
                                           NumberCase{"1e3", true}, NumberCase{"+3", true}, NumberCase{".5", true},
                                           NumberCase{"5.", true}, NumberCase{"-0", true}, NumberCase{"2E-2", true},
                                           NumberCase{"-1", false}, NumberCase{"-0.01", false}, NumberCase{"abc", false},
                                           NumberCase{"1e", false}, NumberCase{".", false}, NumberCase{" 1", false},
                                           NumberCase{"1,5", false}, NumberCase{"inf", false}, NumberCase{"NaN", false},
                                           NumberCase{"0x10", false}, NumberCase{"1e400", false}));

TEST(ImportChecks, ColumnListsAndNames) {
    // Blanks around a name are trimmed and empty pieces dropped, so the double comma and the
    // trailing one add no entries.
    EXPECT_EQ(api::SplitColumnList(" a , b,,c ,  "), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(api::SplitColumnList(""), std::vector<std::string>{});
    // Statement names also lose the blanks inside them: " ins ert " becomes "insert".
    EXPECT_EQ(api::SplitStatementNames(" ins ert ,second"), (std::vector<std::string>{"insert", "second"}));
}

TEST(ImportChecks, RowObjectFollowsTheHeader) {
    // short row: missing keys; cells beyond the header ignored; a later twin column wins
    EXPECT_EQ(api::RowObject({"a", "b", "c"}, {"1"}), (json{{"a", "1"}}));
    EXPECT_EQ(api::RowObject({"a", "b"}, {"1", "2", "3"}), (json{{"a", "1"}, {"b", "2"}}));
    // Column "a" is set to "1" first and to "3" by the third cell, so one key remains.
    EXPECT_EQ(api::RowObject({"a", "b", "a"}, {"1", "2", "3"}), (json{{"a", "3"}, {"b", "2"}}));
    EXPECT_EQ(api::RowObject({"a"}, {}), json::object());
}

}  // namespace
