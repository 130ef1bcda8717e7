// The checks of a whole row of the spreadsheet import: required columns, numbers
// and dates, in their order, and the row as it is after them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "api/import_checks.hpp"
#include "import_checks_fixture.hpp"
#include "support/json.hpp"

namespace {

using importtest::kClock;
using nlohmann::json;

// A row, the columns to check and what must come out. The column lists are given in the order
// required, dates, numbers; an error of nullopt means that the row passes.
struct RowCase {
    const char* name;
    json row;
    api::ImportColumns columns;
    std::optional<std::string> error;
    json after;  // the row after the checks
};

// Names the case in a failure message instead of dumping its fields.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class RowCases : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowCases, Check) {
    const auto& c = GetParam();
    // CheckRow changes the row in place and the parameter is const, so each case works on a copy.
    json row = c.row;
    EXPECT_EQ(api::CheckRow(row, c.columns, kClock), c.error);
    // Compared for refused rows too, since a row that fails must still show the values it came
    // with.
    EXPECT_EQ(row, c.after);
}

// Dates are checked first, then required columns, then numbers, and the first failure ends the
// check. The order shows in the results: an empty required date has already become 2024-06-01 when
// the required check sees it, while a missing date key is not filled in and fails. Empty or
// missing numbers turn into the JSON number 0, but a valid text such as "1e3" stays a text.
INSTANTIATE_TEST_SUITE_P(
    ImportChecks, RowCases,
    ::testing::Values(
        RowCase{"AllPass",
                {{"day", "45000"}, {"name", "hay"}, {"kg", "1e3"}},
                {{"name"}, {"day"}, {"kg"}},
                std::nullopt,
                {{"day", "2023-03-15"}, {"name", "hay"}, {"kg", "1e3"}}},
        RowCase{"BadDate", {{"day", "2023-3-15"}}, {{}, {"day"}, {}}, "day 格式错误", {{"day", "2023-3-15"}}},
        RowCase{"EmptyDateIsTodayAndFillsTheRequired",
                {{"day", ""}},
                {{"day"}, {"day"}, {}},
                std::nullopt,
                {{"day", "2024-06-01"}}},
        RowCase{"MissingDateStaysMissingAndFailsTheRequired", json::object(), {{"day"}, {"day"}, {}},
                "day 未填或格式错误", json::object()},
        RowCase{"RequiredBeyondAShortRow", {{"a", "1"}}, {{"a", "b"}, {}, {}}, "b 未填或格式错误", {{"a", "1"}}},
        RowCase{"RequiredEmpty", {{"a", ""}}, {{"a"}, {}, {}}, "a 未填或格式错误", {{"a", ""}}},
        RowCase{"DateReportedBeforeRequired",
                {{"day", "abc"}, {"name", ""}},
                {{"name"}, {"day"}, {}},
                "day 格式错误",
                {{"day", "abc"}, {"name", ""}}},
        RowCase{"FirstDateInListOrder",
                {{"d1", "x"}, {"d2", "y"}},
                {{}, {"d2", "d1"}, {}},
                "d2 格式错误",
                {{"d1", "x"}, {"d2", "y"}}},
        RowCase{"NegativeNumber", {{"kg", "-1"}}, {{}, {}, {"kg"}}, "kg 为数值类型且不可为负数", {{"kg", "-1"}}},
        RowCase{"LettersForANumber", {{"kg", "abc"}}, {{}, {}, {"kg"}}, "kg 为数值类型且不可为负数", {{"kg", "abc"}}},
        RowCase{"EmptyAndMissingNumbersBecomeZero",
                {{"kg", ""}},
                {{}, {}, {"kg", "price"}},
                std::nullopt,
                {{"kg", 0}, {"price", 0}}},
        RowCase{"RequiredBeforeNumbers",
                {{"kg", "-1"}},
                {{"name"}, {}, {"kg"}},
                "name 未填或格式错误",
                {{"kg", "-1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
