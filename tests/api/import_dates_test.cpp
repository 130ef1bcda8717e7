// The date normalisation of the spreadsheet import: texts and day numbers in,
// the day out, in either of the workbooks' date systems.
#include <gtest/gtest.h>

#include <string>

#include "api/import_checks.hpp"
#include "core/error.hpp"
#include "import_checks_fixture.hpp"

namespace {

using importtest::kClock;

struct DateCase {
    std::string in;
    std::string out;  // empty: rejected
};

// Prints the input text for a failing case; GoogleTest finds it by argument-dependent lookup.
void PrintTo(const DateCase& c, std::ostream* os) { *os << '"' << c.in << '"'; }

class TransfTimeCases : public ::testing::TestWithParam<DateCase> {};

TEST_P(TransfTimeCases, Normalises) {
    const auto& c = GetParam();
    // An empty expected text cannot be a result here, so it stands for an input that must throw.
    if (c.out.empty()) {
        EXPECT_THROW(api::TransfTime(c.in, kClock), core::Error) << c.in;
    } else {
        EXPECT_EQ(api::TransfTime(c.in, kClock), c.out) << c.in;
    }
}

// Day 0 is 1899-12-30, so 60 gives 1900-02-28 and 61 gives 1900-03-01, without the 29 February
// 1900 that spreadsheets count. Whole numbers go first: "20230315" has eight characters but is
// read as a day count. Other texts of eight characters become "20", the last two characters, a
// dash and the first five: "12-31-21" gives "2021-12-31", and "2023-3-5" gives "20-5-2023-".
// Characters are counted, not bytes, as the Chinese case shows with its twelve bytes of UTF-8.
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

// One input with its expected day in each date system. The two start 1462 days apart.
struct EpochCase {
    std::string in;
    std::string from1900;
    std::string from1904;
};
class SheetEpochs : public ::testing::TestWithParam<EpochCase> {};
TEST_P(SheetEpochs, DayNumbersFollowTheWorkbooksDateSystem) {
    // The last argument picks the date system: false counts from 1899-12-30, true from 1904-01-01.
    EXPECT_EQ(api::TransfTime(GetParam().in, kClock, false), GetParam().from1900);
    EXPECT_EQ(api::TransfTime(GetParam().in, kClock, true), GetParam().from1904);
}
// 43538 in the 1904 system is 43538 + 1462 = 45000 in the other, which is 2023-03-15. A date
// written as text is the same day in both, so the flag must not shift it.
INSTANTIATE_TEST_SUITE_P(ImportChecks, SheetEpochs,
                         ::testing::Values(EpochCase{"43538", "2019-03-14", "2023-03-15"},
                                           EpochCase{"0", "1899-12-30", "1904-01-01"},
                                           EpochCase{"1462", "1904-01-01", "1908-01-02"},
                                           EpochCase{"2023-03-15", "2023-03-15", "2023-03-15"}));

}  // namespace
