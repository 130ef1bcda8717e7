// The shaper a report name selects, and the count of extra feed columns.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "reports/report_dispatch.hpp"

namespace {

using reports::DispatchOf;
using reports::ReportDispatch;
using S = reports::ReportShaper;

// Feeds two tables of cases to two parameterised tests, each row a test of its own with no state
// shared between rows. The first table gives a report name to DispatchOf and compares the dispatch
// it returns field by field. The second gives an optional database value to ExtraColumnCount,
// which takes a pointer, and compares the count.
struct DispatchCase {
    const char* name;
    // Members left out of a row's braces take their defaults, so a row that names only a shaper
    // still checks both flags.
    ReportDispatch expected;
};

// The test framework finds this by the argument's namespace, so it stays beside the struct. The
// quotes keep the empty name visible in a failure.
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, ShaperOfTheName) {
    const DispatchCase& c = GetParam();
    ReportDispatch d = DispatchOf(c.name);
    EXPECT_EQ(d.shaper, c.expected.shaper);
    EXPECT_EQ(d.countsColumns, c.expected.countsColumns);
    EXPECT_EQ(d.weightCurve, c.expected.weightCurve);
}

// Pairs of near-equal names show where a match ends: "getFeedEffHL" is a whole name and gives
// AccuracyV2, while "getFeedEffHLx" falls back to its first 10 bytes and gives Accuracy.
// "getAccura" has 9 bytes and gives None; "getAccurac" has 10 and gives Accuracy. Without a name
// generator the tests are numbered by position, so a row put in the middle renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(
    Names, Dispatch,
    ::testing::Values(
        // Whole names before the 10-byte keys.
        DispatchCase{"getFeedEffHL", {S::AccuracyV2}}, DispatchCase{"getFeedEffMR", {S::AccuracyV2}},
        DispatchCase{"getFeedEffSL", {S::Accuracy}}, DispatchCase{"getFeedEffHLx", {S::Accuracy}},
        DispatchCase{"getHomepageCB", {S::AccuracyV2}}, DispatchCase{"getHomepageCC", {S::None}},
        DispatchCase{"getHomepageC", {S::None}}, DispatchCase{"getHomeproLine", {S::AccuracyV3}},
        DispatchCase{"getAccuracyAllHL", {S::AccuracyV2}}, DispatchCase{"getAccuracyAllJH", {S::AccuracyV2}},
        DispatchCase{"getAccuracyAllQX", {S::AccuracyV2}}, DispatchCase{"getAccuracyAllXX", {S::Accuracy}},
        DispatchCase{"getAccurac", {S::Accuracy}}, DispatchCase{"getAccuraaTotals", {S::AccuracyV2}},
        DispatchCase{"getAccuraa", {S::AccuracyV2}}, DispatchCase{"getAccura", {S::None}},
        DispatchCase{"judgenurFTReportDetail", {S::AccuracyV8}}, DispatchCase{"judgenurFTReport", {S::AccuracyV7}},
        DispatchCase{"judgenurFTReportDetailX", {S::AccuracyV7}}, DispatchCase{"judgenurFT", {S::AccuracyV7}},
        DispatchCase{"getprocessAnalysisTB", {S::AccuracyV3, false, true}},
        DispatchCase{"getprocessAnalysisTBX", {S::AccuracyV3}}, DispatchCase{"getprocessLine", {S::AccuracyV3}},
        DispatchCase{"downloadPlanSFJD", {S::AccuracyV9, true, false}},
        DispatchCase{"downloadPlanSFJDX", {S::AccuracyV9}}, DispatchCase{"downloadPlan", {S::AccuracyV9}},
        DispatchCase{"getJT1AccuracyByFarm", {S::AccuracyV6}}, DispatchCase{"getMaterialByDay", {S::AccuracyV4}},
        DispatchCase{"getPriceAnalysis", {S::AccuracyV5}},
        // Case, short names, no key.
        DispatchCase{"GetAccuracyAllJH", {S::None}}, DispatchCase{"getaccuracyAllJH", {S::None}},
        DispatchCase{"getFeed", {S::None}}, DispatchCase{"", {S::None}}, DispatchCase{"somethingElseEntirely", {S::None}},
        // Keys are bytes: a name that cuts a character in two has no key but its bytes.
        DispatchCase{"getMateri\xE6\x96\x99", {S::None}}));

struct CountCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // An empty optional stands for a value that is not there and reaches the function as a null
    // pointer.
    std::optional<db::Value> flcount;
    int64_t expected;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class ExtraColumns : public ::testing::TestWithParam<CountCase> {};

TEST_P(ExtraColumns, Count) {
    const CountCase& c = GetParam();
    EXPECT_EQ(reports::ExtraColumnCount(c.flcount ? &*c.flcount : nullptr), c.expected);
}

// A fraction counts as 0, not cut to 2, both as a number and as text. A leading blank makes " 3"
// count as 0, and "-1" stays -1, so callers can get a negative count.
INSTANTIATE_TEST_SUITE_P(
    Values, ExtraColumns,
    ::testing::Values(CountCase{"text", db::Value("3"), 3}, CountCase{"number", db::Value(int64_t{3}), 3},
                      CountCase{"unsigned", db::Value(uint64_t{2}), 2}, CountCase{"wholeDouble", db::Value(4.0), 4},
                      CountCase{"fraction", db::Value(2.5), 0}, CountCase{"fractionText", db::Value("2.5"), 0},
                      CountCase{"notANumber", db::Value("three"), 0}, CountCase{"negative", db::Value("-1"), -1},
                      CountCase{"missing", std::nullopt, 0}, CountCase{"blank", db::Value(" 3"), 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
