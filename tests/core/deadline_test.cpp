// A request's deadline: how it shortens a wait's own time-out, and which
// request it belongs to on a thread.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/deadline.hpp"

namespace {

using namespace std::chrono_literals;
using core::Deadline;

struct CapCase {
    std::string name;
    Deadline deadline;
    std::chrono::milliseconds own;  // the wait's own time-out, negative: none
    // Two bounds instead of one value, because time runs on between building a deadline and
    // capping with it: 10 s left may read 9.98 s. Cases that do not depend on the running time set
    // both bounds equal.
    std::chrono::milliseconds atLeast;
    std::chrono::milliseconds atMost;
};

class DeadlineCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(DeadlineCap, ShortensTheWaitToTheTimeLeft) {
    const CapCase& tc = GetParam();
    const std::chrono::milliseconds capped = tc.deadline.Cap(tc.own);
    EXPECT_GE(capped, tc.atLeast);
    EXPECT_LE(capped, tc.atMost);
}

// A negative time-out means no limit, so a passed deadline must cap to exactly 0: passing on the
// negative time left would turn "too late" into "wait forever". Otherwise the smaller limit wins:
// 1 h against 10 s left gives just under 10 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeadlineCap,
    ::testing::Values(CapCase{"never_keeps_a_limit", Deadline(), 250ms, 250ms, 250ms},
                      CapCase{"never_keeps_no_limit", Deadline(), -1ms, -1ms, -1ms},
                      CapCase{"sooner_own_limit_stays", Deadline::FromDuration(1h), 250ms, 250ms, 250ms},
                      CapCase{"later_own_limit_shortened", Deadline::FromDuration(10s), 1h, 9s, 10s},
                      CapCase{"no_limit_gets_the_time_left", Deadline::FromDuration(10s), -1ms, 9s, 10s},
                      CapCase{"passed_leaves_nothing", Deadline::Passed(), 250ms, 0ms, 0ms},
                      CapCase{"negative_duration_has_passed", Deadline::FromDuration(-5s), -1ms, 0ms, 0ms}),
    [](const ::testing::TestParamInfo<CapCase>& info) { return info.param.name; });

// hours::max() is more than a clock with finer ticks can count from now, so it has to end up like
// the default deadline instead of wrapping into the past.
TEST(Deadline, TooFarToHoldIsNeverReached) {
    const Deadline far = Deadline::FromDuration(std::chrono::hours::max());
    EXPECT_FALSE(far.IsReachable());
    EXPECT_FALSE(far.IsReached());
    EXPECT_EQ(far.TimeLeft(), Deadline::Duration::max());
    EXPECT_TRUE(Deadline::Passed().IsReached());
    EXPECT_TRUE(Deadline::FromDuration(1s) < Deadline());
    EXPECT_FALSE(Deadline() < Deadline::FromDuration(1s));
    const auto at = Deadline::Clock::now() + 1h;
    EXPECT_EQ(Deadline().Cap(at), at);
    EXPECT_LT(Deadline::FromDuration(1s).Cap(at), at);
}

// The deadline set inside a request's scope is that request's alone: it
// ends with the scope, and outside any scope nothing holds it.
TEST(Deadline, BelongsToTheRequestThatRunsNow) {
    // With no scope open there is nowhere to store the deadline, so this set must leave no trace
    // for the next line.
    core::SetCurrentDeadline(Deadline::Passed());
    EXPECT_FALSE(core::CurrentDeadline().IsReachable());
    Deadline first;
    Deadline second;
    {
        core::DeadlineScope one(&first);
        core::SetCurrentDeadline(Deadline::FromDuration(5s));
        {
            core::DeadlineScope other(&second);
            // The inner scope shows its own, still unset deadline, not the 5 s of the outer one.
            EXPECT_FALSE(core::CurrentDeadline().IsReachable());
            core::SetCurrentDeadline(Deadline::Passed());
        }
        EXPECT_FALSE(core::CurrentDeadline().IsReached());
        EXPECT_TRUE(core::CurrentDeadline().IsReachable());
    }
    EXPECT_FALSE(core::CurrentDeadline().IsReachable());
    // The scopes write through to the caller's objects, which keep their values after the scopes
    // end.
    EXPECT_TRUE(first.IsReachable());
    EXPECT_TRUE(second.IsReached());
}

}  // namespace
