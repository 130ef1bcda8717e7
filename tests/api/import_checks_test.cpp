// The date normalisation and the row checks of the spreadsheet import.
#include <gtest/gtest.h>

#include <ctime>

#include <nlohmann/json.hpp>

#include "api/import_checks.hpp"
#include "core/error.hpp"

namespace {

using nlohmann::json;

// Noon of 2024-06-01 in the local zone, whatever the zone.
int64_t FixedNoon() {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 5;
    t.tm_mday = 1;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t)) * 1000000000;
}
const core::NanoClock kClock = [] { return FixedNoon(); };

struct DateCase {
    std::string in;
    std::string out;  // empty: rejected
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << '"' << c.in << '"'; }

class TransfTimeCases : public ::testing::TestWithParam<DateCase> {};

TEST_P(TransfTimeCases, Normalises) {
    const auto& c = GetParam();
    if (c.out.empty()) {
        EXPECT_THROW(api::TransfTime(c.in, kClock), core::Error) << c.in;
    } else {
        EXPECT_EQ(api::TransfTime(c.in, kClock), c.out) << c.in;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ImportChecks, TransfTimeCases,
    ::testing::Values(
        // today for the empty text
        DateCase{"", "2024-06-01"},
        // spreadsheet day numbers
        DateCase{"1", "1899-12-31"}, DateCase{"45000", "2023-03-15"}, DateCase{"+45000", "2023-03-15"},
        DateCase{"0", "1899-12-30"}, DateCase{"-1", "1899-12-29"}, DateCase{"60", "1900-02-28"},
        DateCase{"61", "1900-03-01"}, DateCase{"2958465", "9999-12-31"}, DateCase{"2958466", "10000-01-01"},
        DateCase{"20230315", "57288-09-18"},  // eight digits without separators: far in the future
        DateCase{"-700000", "-0017-06-18"}, DateCase{"99999999999999999999", ""}, DateCase{"1000000001", ""},
        DateCase{"45000.5", ""}, DateCase{" 45000", ""},
        // month-day-two-digit-year, taken before the other layouts, characters not tested
        DateCase{"12-31-21", "2021-12-31"}, DateCase{"03-15-23", "2023-03-15"}, DateCase{"2023-3-5", "20-5-2023-"},
        DateCase{"ab-cd-ef", "20ef-ab-cd"}, DateCase{"饲-料-1234", "2034-饲-料-1"},
        // year-month-day
        DateCase{"2023-03-15", "2023-03-15"}, DateCase{"2023/03/15", "2023-03-15"}, DateCase{"2023.03.15", "2023-03-15"},
        DateCase{"2024-02-29", "2024-02-29"}, DateCase{"2023-02-29", ""}, DateCase{"2023-02-30", ""},
        DateCase{"2000-02-29", "2000-02-29"}, DateCase{"1900-02-29", ""}, DateCase{"2023-3-15", ""},
        DateCase{"2023-13-01", ""}, DateCase{"2023-00-10", ""}, DateCase{"2023/03-15", ""},
        DateCase{"2023-03-15 10:00", ""}, DateCase{"15.03.2023", ""}, DateCase{"abc", ""},
        // a date cell's ISO text: its day as written, whatever zone follows
        DateCase{"2023-03-15T00:00:00", "2023-03-15"}, DateCase{"2023-03-15T23:59:59.999Z", "2023-03-15"},
        DateCase{"2023-03-15T08:00+08:00", "2023-03-15"}, DateCase{"2023-02-30T00:00:00", ""},
        DateCase{"2023-03-15T", ""}, DateCase{"2023-03-15Tnoon", ""}, DateCase{"2023/03/15T00:00:00", ""}));

struct EpochCase {
    std::string in;
    std::string from1900;
    std::string from1904;
};
class SheetEpochs : public ::testing::TestWithParam<EpochCase> {};
TEST_P(SheetEpochs, DayNumbersFollowTheWorkbooksDateSystem) {
    EXPECT_EQ(api::TransfTime(GetParam().in, kClock, false), GetParam().from1900);
    EXPECT_EQ(api::TransfTime(GetParam().in, kClock, true), GetParam().from1904);
}
INSTANTIATE_TEST_SUITE_P(ImportChecks, SheetEpochs,
                         ::testing::Values(EpochCase{"43538", "2019-03-14", "2023-03-15"},
                                           EpochCase{"0", "1899-12-30", "1904-01-01"},
                                           EpochCase{"1462", "1904-01-01", "1908-01-02"},
                                           EpochCase{"2023-03-15", "2023-03-15", "2023-03-15"}));

struct NumberCase {
    std::string text;
    bool ok;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class NumberCases : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberCases, NonNegativeDecimal) {
    EXPECT_EQ(api::IsNonNegativeNumber(GetParam().text), GetParam().ok) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(ImportChecks, NumberCases,
                         ::testing::Values(NumberCase{"0", true}, NumberCase{"12", true}, NumberCase{"12.5", true},
                                           NumberCase{"1e3", true}, NumberCase{"+3", true}, NumberCase{".5", true},
                                           NumberCase{"5.", true}, NumberCase{"-0", true}, NumberCase{"2E-2", true},
                                           NumberCase{"-1", false}, NumberCase{"-0.01", false}, NumberCase{"abc", false},
                                           NumberCase{"1e", false}, NumberCase{".", false}, NumberCase{" 1", false},
                                           NumberCase{"1,5", false}, NumberCase{"inf", false}, NumberCase{"NaN", false},
                                           NumberCase{"0x10", false}, NumberCase{"1e400", false}));

TEST(ImportChecks, ColumnListsAndNames) {
    EXPECT_EQ(api::SplitColumnList(" a , b,,c ,  "), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(api::SplitColumnList(""), std::vector<std::string>{});
    EXPECT_EQ(api::SplitStatementNames(" ins ert ,second"), (std::vector<std::string>{"insert", "second"}));
}

TEST(ImportChecks, RowObjectFollowsTheHeader) {
    // short row: missing keys; cells beyond the header ignored; a later twin column wins
    EXPECT_EQ(api::RowObject({"a", "b", "c"}, {"1"}), (json{{"a", "1"}}));
    EXPECT_EQ(api::RowObject({"a", "b"}, {"1", "2", "3"}), (json{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(api::RowObject({"a", "b", "a"}, {"1", "2", "3"}), (json{{"a", "3"}, {"b", "2"}}));
    EXPECT_EQ(api::RowObject({"a"}, {}), json::object());
}

struct RowCase {
    const char* name;
    json row;
    api::ImportColumns columns;
    std::optional<std::string> error;
    json after;  // the row after the checks
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class RowCases : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowCases, Check) {
    const auto& c = GetParam();
    json row = c.row;
    EXPECT_EQ(api::CheckRow(row, c.columns, kClock), c.error);
    EXPECT_EQ(row, c.after);
}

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
