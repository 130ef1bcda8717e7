// Date texts and ranges, the row labels, and the supply means of the judgement.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/error.hpp"
#include "nutrition/date_range.hpp"
#include "nutrition/judgement.hpp"
#include "nutrition/supply_means.hpp"

namespace {

// One expected text serves both outcomes. They cannot be mistaken for each other, because the
// failure texts begin with "parsing time".
struct DateCase {
    const char* text;
    const char* wantOrError;  // the day's text back, or the failure's text
};

// Lets GoogleTest print the date text for a failed case in place of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const DateCase& c) { return os << c.text; }

class DateTexts : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTexts, ParseOrFail) {
    const DateCase& c = GetParam();
    try {
        // A valid text goes to a day number and back, so the two functions are checked against
        // each other.
        EXPECT_EQ(nutrition::DateText(nutrition::ParseDateText(c.text)), c.wantOrError);
    } catch (const core::Error& err) {
        EXPECT_EQ(std::string(err.what()), c.wantOrError);
    }
}

// A text of the wrong shape is reported with the layout and the part that did not match, while a
// well-formed but impossible date is reported as out of range. February 29 is taken in 2024 and
// refused in 2023, and 1969-12-31 covers a day before the Unix epoch.
INSTANTIATE_TEST_SUITE_P(
    Table, DateTexts,
    ::testing::Values(DateCase{"2024-03-05", "2024-03-05"}, DateCase{"2024-02-29", "2024-02-29"},
                      DateCase{"1969-12-31", "1969-12-31"},
                      DateCase{"2023-02-29", "parsing time \"2023-02-29\": day out of range"},
                      DateCase{"2024-13-01", "parsing time \"2024-13-01\": month out of range"},
                      DateCase{"2024-00-10", "parsing time \"2024-00-10\": month out of range"},
                      DateCase{"2024-01-00", "parsing time \"2024-01-00\": day out of range"},
                      DateCase{"", "parsing time \"\" as \"2006-01-02\": cannot parse \"\" as \"2006\""},
                      DateCase{"2024/01/02", "parsing time \"2024/01/02\" as \"2006-01-02\": cannot parse \"/01/02\" as \"-\""},
                      DateCase{"2024-1-02", "parsing time \"2024-1-02\" as \"2006-01-02\": cannot parse \"1-02\" as \"01\""},
                      DateCase{"2024-01-02 10:00", "parsing time \"2024-01-02 10:00\": extra text: \" 10:00\""}));

// The limit is on the distance: 31 days apart passes and gives 32 dates with both ends, 32 apart
// throws. Day numbers count single days, so start - 3 is a stop three days earlier, which gives an
// empty range and no error.
TEST(DateRange, AtMostThirtyOneDaysApart) {
    long start = nutrition::ParseDateText("2024-01-01");
    auto days = nutrition::RangeDays(start, nutrition::ParseDateText("2024-02-01"));
    ASSERT_EQ(days.size(), 32u);
    EXPECT_EQ(days.front(), "2024-01-01");
    EXPECT_EQ(days.back(), "2024-02-01");
    EXPECT_THROW(nutrition::RangeDays(start, nutrition::ParseDateText("2024-02-02")), core::Error);
    EXPECT_EQ(nutrition::RangeDays(start, start).size(), 1u);
    EXPECT_TRUE(nutrition::RangeDays(start, start - 3).empty());
}

struct LabelCase {
    const char* key;
    const char* label;
    int row;
};

std::ostream& operator<<(std::ostream& os, const LabelCase& c) { return os << c.key; }

class Labels : public ::testing::TestWithParam<LabelCase> {};

// Labels are compared whole, with the leading space of " 钙（g）" and the trailing tab of the kprice
// label as part of them.
TEST_P(Labels, ToTheByte) {
    auto [label, row] = nutrition::switchname(GetParam().key);
    EXPECT_EQ(label, GetParam().label);
    EXPECT_EQ(row, GetParam().row);
}

// A key that does not match exactly, in case and in spaces, comes back as its own label with row
// 21, one past the last slot.
INSTANTIATE_TEST_SUITE_P(Table, Labels,
                         ::testing::Values(LabelCase{"dry", "干物质（kg）", 0}, LabelCase{"ca", " 钙（g）", 4},
                                           LabelCase{"nmd", "产奶净能（MCal/DM）", 6},
                                           LabelCase{"cad", " 钙(%DM)", 13},
                                           LabelCase{"trans35f", "(3.5)饲料转化效率（kg/DM）", 15},
                                           LabelCase{"kprice", "公斤奶成本(元)\t", 20},
                                           LabelCase{"DRY", "DRY", 21}, LabelCase{"dry ", "dry ", 21}));

// Ties the order of kNutrientKeys to the rows of switchname, so changing one without the other
// fails here.
TEST(Labels, EveryNutrientKeyHasItsRow) {
    for (size_t i = 0; i < nutrition::kNutrientKeys.size(); ++i) {
        EXPECT_EQ(nutrition::switchname(nutrition::kNutrientKeys[i]).second, static_cast<int>(i));
    }
}

TEST(JudgementList, NonFiniteValuesAreNull) {
    nutrition::Supply supply;
    for (auto k : nutrition::kNutrientKeys) {
        supply.plain[std::string(k)] = 1;
        supply.h[std::string(k)] = 2;
        supply.s[std::string(k)] = 3;
    }
    // Leaves the other 19 keys out, which covers infinite, text and absent values in one list.
    nutrition::RequirementMap need{{"dry", 1.0 / 0.0}, {"nm", std::string("t")}};
    auto list = nutrition::JudgementList(need, supply);
    ASSERT_EQ(list.size(), 21u);
    EXPECT_TRUE(list[0]["cowneed"].is_null());
    EXPECT_EQ(list[1]["cowneed"], "t");
    // An absent key gives null at this level, so the 0 seen over HTTP for nuint is already in the
    // requirement map before the list is built.
    EXPECT_TRUE(list[2]["cowneed"].is_null());
    EXPECT_EQ(list[20]["sprov"], 3);
    // With an empty supply the whole slot is null, even though the requirement has a value for
    // that key.
    EXPECT_TRUE(nutrition::JudgementList(need, {})[0].is_null());
}

}  // namespace
