// The small shared rules of the loading plans: shift labels, request numbers,
// the line type, the weight that counts as none and the pen weight rule.
#include <gtest/gtest.h>

#include <vector>

#include "plans/demand_rule.hpp"
#include "plans/pen_weight.hpp"
#include "plans/request_numbers.hpp"
#include "plans/shift_label.hpp"

namespace {

// Labels exist for shifts 1 to 4 only. Any other number tried gives empty text, so TripDisplay,
// which puts the label straight after the name, leaves the bare name for shift 5.
TEST(ShiftLabel, FourLabelledShiftsThenNone) {
    EXPECT_EQ(plans::ShiftLabel(1), "第一班");
    EXPECT_EQ(plans::ShiftLabel(2), "第二班");
    EXPECT_EQ(plans::ShiftLabel(3), "第三班");
    EXPECT_EQ(plans::ShiftLabel(4), "第四班");
    EXPECT_EQ(plans::ShiftLabel(5), "");
    EXPECT_EQ(plans::ShiftLabel(0), "");
    EXPECT_EQ(plans::TripDisplay("TMR1", 2), "TMR1第二班");
    EXPECT_EQ(plans::TripDisplay("TMR1", 5), "TMR1");
}

// An empty optional means the text must be refused, which differs from a conversion to 0. A line
// type of -1 marks text whose value is neither 0 nor 1.
struct NumberCase {
    const char* text;
    std::optional<double> number;
    std::optional<int64_t> integer;
    int64_t lineType;
};
class RequestNumbers : public ::testing::TestWithParam<NumberCase> {};
TEST_P(RequestNumbers, ConvertBeforeBinding) {
    const auto& c = GetParam();
    EXPECT_EQ(plans::RequestNumber(c.text), c.number);
    EXPECT_EQ(plans::RequestInteger(c.text), c.integer);
    EXPECT_EQ(plans::LineTypeOf(c.text), c.lineType);
}
// Blank text converts to 0 and is not refused. "1.0" is no integer, yet its line type is 1, so the
// type follows the numeric value and not the integer conversion. Twenty nines exceed int64_t and
// give no integer, while the double holds 1e20.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestNumbers,
    ::testing::Values(NumberCase{"", 0.0, 0, 0}, NumberCase{"  ", 0.0, 0, 0}, NumberCase{"1", 1.0, 1, 1},
                      NumberCase{"0", 0.0, 0, 0}, NumberCase{"1.0", 1.0, std::nullopt, 1},
                      NumberCase{" 12.5 ", 12.5, std::nullopt, -1}, NumberCase{"-3", -3.0, -3, -1},
                      NumberCase{"+7", 7.0, 7, -1}, NumberCase{"1e3", 1000.0, std::nullopt, -1},
                      NumberCase{"2", 2.0, 2, -1}, NumberCase{"1abc", std::nullopt, std::nullopt, -1},
                      NumberCase{"abc", std::nullopt, std::nullopt, -1},
                      NumberCase{"--3", std::nullopt, std::nullopt, -1},
                      NumberCase{"inf", std::nullopt, std::nullopt, -1},
                      NumberCase{"99999999999999999999", 1e20, std::nullopt, -1}));

// The bound is one-sided: -5, a row planned beyond its demand, counts as none just like a tiny
// residue. Exactly 0.005 is already demand, which matches the >= in the SQL text.
TEST(DemandRule, ResiduesCountAsNone) {
    EXPECT_TRUE(plans::CountsAsNone(0));
    EXPECT_TRUE(plans::CountsAsNone(1e-10));
    EXPECT_TRUE(plans::CountsAsNone(0.0049));
    EXPECT_TRUE(plans::CountsAsNone(-5));
    EXPECT_FALSE(plans::CountsAsNone(0.005));
    EXPECT_FALSE(plans::CountsAsNone(0.01));
    // The SQL test uses the same bound.
    EXPECT_EQ(plans::MainDemandLeftSql("fp"), "ROUND((1-fp.ptsrate)*fp.weight,2)-fp.ptuse >= 0.005");
    // An empty alias must also drop the dot, or the column names would not parse.
    EXPECT_EQ(plans::SupplementDemandLeftSql(""), "ROUND(ptsrate*weight,2)-ptsuse >= 0.005");
}

struct FormulaCase {
    const char* name;
    std::vector<plans::FormulaLine> lines;
    // No value stands for an absent option, which must act like 1 and not like 0.
    std::optional<int64_t> isLockCount;
    double weight;  // for ccount 50, ccountratio 40
};
class FormulaWeights : public ::testing::TestWithParam<FormulaCase> {};
TEST_P(FormulaWeights, FollowTheLockOption) {
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ(plans::FormulaWeight(c.lines, c.isLockCount, 50, 40), c.weight);
}
// With lines {2, 0} and {3, 1}, option 0 gives (2 + 3) * 40 = 200. The lock-aware sum takes the
// ratio for lock 0 and the full count for lock 1: 2 * 40 + 3 * 50 = 230. Lock 2 adds nothing,
// leaving 80.
INSTANTIATE_TEST_SUITE_P(Cases, FormulaWeights,
                         ::testing::Values(FormulaCase{"NoLines", {}, std::nullopt, 0},
                                           FormulaCase{"OptionZeroScalesAllByRatio", {{2, 0}, {3, 1}}, 0, 200},
                                           FormulaCase{"NoOptionIsLockAware", {{2, 0}, {3, 1}}, std::nullopt, 230},
                                           FormulaCase{"OptionOneIsLockAware", {{2, 0}, {3, 1}}, 1, 230},
                                           FormulaCase{"OtherLockValuesCountInNeitherSum", {{2, 0}, {3, 2}}, 1, 80}),
                         [](const auto& info) { return info.param.name; });

// The feed weight is 300 + 100 = 400, and 25 percent of it is 100. The supplement rate is 100 /
// 400, independent of the row's percentage.
TEST(PenWeights, ShiftWeightsAndSupplementShare) {
    plans::PenWeights pen = plans::PenWeightsOf(300, 100);
    EXPECT_DOUBLE_EQ(pen.feedweight, 400);
    plans::DemandWeights d = plans::DemandRowWeights(pen, 25);
    EXPECT_DOUBLE_EQ(d.weight, 100);
    EXPECT_DOUBLE_EQ(d.ptsrate, 0.25);
    // A pen without feed has no supplement share, never a division by zero.
    plans::DemandWeights none = plans::DemandRowWeights(plans::PenWeightsOf(0, 0), 50);
    EXPECT_EQ(none.weight, 0);
    // An unguarded 0 / 0 would give NaN, which equals nothing and so fails this check.
    EXPECT_EQ(none.ptsrate, 0);
}

}  // namespace
