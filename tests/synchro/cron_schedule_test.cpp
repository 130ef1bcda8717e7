// The push's schedule: which minute comes next, in local calendar time.
#include "synchro/cron_schedule.hpp"

#include <gtest/gtest.h>

#include "core/error.hpp"

namespace {

using synchro::CronSchedule;
using synchro::LocalMinute;

struct NextCase {
    const char* expression;
    LocalMinute after;
    LocalMinute next;
};
class CronNext : public ::testing::TestWithParam<NextCase> {};
TEST_P(CronNext, IsTheFirstMatchingMinuteAfter) {
    const auto next = CronSchedule::Parse(GetParam().expression).next_after(GetParam().after);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, GetParam().next);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, CronNext,
    ::testing::Values(
        // Minutes 0 and 55 of every hour.
        NextCase{"0/55 * * * *", {2026, 3, 10, 9, 0}, {2026, 3, 10, 9, 55}},
        NextCase{"0/55 * * * *", {2026, 3, 10, 8, 59}, {2026, 3, 10, 9, 0}},
        NextCase{"0/55 * * * *", {2026, 3, 10, 9, 54}, {2026, 3, 10, 9, 55}},
        NextCase{"0/55 * * * *", {2026, 3, 10, 9, 55}, {2026, 3, 10, 10, 0}},
        NextCase{"0/55 * * * *", {2026, 3, 10, 9, 1}, {2026, 3, 10, 9, 55}},
        // Over midnight, the end of a month and of a year.
        NextCase{"0/55 * * * *", {2026, 3, 10, 23, 55}, {2026, 3, 11, 0, 0}},
        NextCase{"0/55 * * * *", {2026, 2, 28, 23, 56}, {2026, 3, 1, 0, 0}},
        NextCase{"0/55 * * * *", {2026, 12, 31, 23, 58}, {2027, 1, 1, 0, 0}},
        NextCase{"0 0 * * *", {2026, 3, 10, 0, 0}, {2026, 3, 11, 0, 0}},
        NextCase{"30 2 29 2 *", {2026, 3, 1, 0, 0}, {2028, 2, 29, 2, 30}},
        // Lists, ranges, steps; day of week (2026-03-10 is a Tuesday, Sunday is 0 and 7).
        NextCase{"5,10-12 */6 * * *", {2026, 3, 10, 6, 10}, {2026, 3, 10, 6, 11}},
        NextCase{"5,10-12 */6 * * *", {2026, 3, 10, 6, 12}, {2026, 3, 10, 12, 5}},
        NextCase{"0 8 * * 7", {2026, 3, 10, 9, 0}, {2026, 3, 15, 8, 0}},
        NextCase{"0 8 * * 1-5/2", {2026, 3, 10, 9, 0}, {2026, 3, 11, 8, 0}},
        // Both day fields restricted: either one.
        NextCase{"0 0 1 * 0", {2026, 3, 10, 0, 0}, {2026, 3, 15, 0, 0}},
        NextCase{"0 0 11 * 0", {2026, 3, 10, 0, 0}, {2026, 3, 11, 0, 0}},
        NextCase{"0 0 1-31 * 5", {2026, 3, 10, 0, 0}, {2026, 3, 11, 0, 0}},
        NextCase{"0 0 1 * 1-7", {2026, 3, 10, 0, 0}, {2026, 3, 11, 0, 0}},
        // A day field led by "*" restricts nothing there: the other one alone decides.
        NextCase{"0 0 */1 * 5", {2026, 3, 10, 0, 0}, {2026, 3, 13, 0, 0}},
        NextCase{"0 0 */1 * 5", {2026, 3, 13, 0, 0}, {2026, 3, 20, 0, 0}},
        NextCase{"0 0 *,15 * 5", {2026, 3, 10, 0, 0}, {2026, 3, 13, 0, 0}},
        NextCase{"0 0 1 * */1", {2026, 3, 10, 0, 0}, {2026, 4, 1, 0, 0}},
        // ... and both fields must match: odd days that are Fridays.
        NextCase{"0 0 */2 * 5", {2026, 3, 13, 0, 0}, {2026, 3, 27, 0, 0}},
        NextCase{"0 0 1 * */2", {2026, 3, 10, 0, 0}, {2026, 8, 1, 0, 0}},
        // A step past the field's end takes the first value alone (it once overflowed the loop).
        NextCase{"1/2147483647 * * * *", {2026, 3, 10, 9, 0}, {2026, 3, 10, 9, 1}},
        NextCase{"1/2147483647 * * * *", {2026, 3, 10, 9, 1}, {2026, 3, 10, 10, 1}},
        NextCase{"0 0 * * 5-7/2147483647", {2026, 3, 10, 9, 0}, {2026, 3, 13, 0, 0}},
        // "a/1" runs from a to the field's end, as "a/2" does with its gaps.
        NextCase{"10/1 * * * *", {2026, 3, 10, 9, 10}, {2026, 3, 10, 9, 11}},
        NextCase{"10/1 * * * *", {2026, 3, 10, 9, 59}, {2026, 3, 10, 10, 10}},
        NextCase{"10/2 * * * *", {2026, 3, 10, 9, 10}, {2026, 3, 10, 9, 12}},
        NextCase{"0 22/1 * * *", {2026, 3, 10, 22, 0}, {2026, 3, 10, 23, 0}},
        NextCase{"0 0 30/1 * *", {2026, 3, 30, 0, 0}, {2026, 3, 31, 0, 0}}));

class CronRefused : public ::testing::TestWithParam<const char*> {};
TEST_P(CronRefused, NamesTheField) {
    EXPECT_THROW(CronSchedule::Parse(GetParam()), core::Error) << GetParam();
}
INSTANTIATE_TEST_SUITE_P(Cases, CronRefused,
                         ::testing::Values("60 * * * *", "0/0 * * * *", "* 24 * * *", "* * 0 * *", "* * * 13 *",
                                           "* * * * 8", "5-1 * * * *", "a * * * *", "0/55 * * *",
                                           "* * * * * *", "1,,2 * * * *", "-1 * * * *", ""));

TEST(CronSchedule, RefusalSaysWhichField) {
    try {
        CronSchedule::Parse("0 25 * * *");
        FAIL();
    } catch (const core::Error& err) {
        EXPECT_STREQ(err.what(), "invalid hour field: 25");
    }
}

TEST(CronSchedule, ADayThatNeverComesGivesNothing) {
    EXPECT_FALSE(CronSchedule::Parse("0 0 30 2 *").next_after({2026, 1, 1, 0, 0}));
}

TEST(CronSchedule, LocalMinutesRoundTrip) {
    const LocalMinute m{2026, 7, 1, 13, 55};
    EXPECT_EQ(synchro::ToLocalMinute(synchro::FromLocalMinute(m)), m);
}

}  // namespace
