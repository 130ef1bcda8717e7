// The push schedule on an injected clock: when runs start and when one is skipped.
#include "synchro/cron_hoxel.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

#include "synchro/sync_log.hpp"

namespace {

using Clock = std::chrono::system_clock;
using synchro::LocalMinute;

class Schedule : public ::testing::Test {
protected:
    // Moves the clock to every wait's end; the schedule stops at the wait after `waits`.
    synchro::ScheduleHooks Hooks(size_t waits) {
        synchro::ScheduleHooks h;
        h.now = [this] { return now; };
        h.waitUntil = [this, waits](Clock::time_point t) {
            if (woke.size() == waits) return false;
            woke.push_back(synchro::ToLocalMinute(t));
            now = t;
            return true;
        };
        return h;
    }
    Clock::time_point now = synchro::FromLocalMinute({2026, 3, 10, 9, 53});
    std::vector<LocalMinute> woke;
    synctest::LogFile log;
};

TEST_F(Schedule, RunsAtMinutesZeroAndFiftyFive) {
    auto hooks = Hooks(4);
    hooks.start = [](std::function<void()> run) { run(); };
    int runs = 0;
    synchro::RunSchedule(synchro::CronSchedule::Parse(synchro::kPushSchedule), [&] { ++runs; }, hooks);
    EXPECT_EQ(woke, (std::vector<LocalMinute>{
                        {2026, 3, 10, 9, 55}, {2026, 3, 10, 10, 0}, {2026, 3, 10, 10, 55}, {2026, 3, 10, 11, 0}}));
    EXPECT_EQ(runs, 4);
}

TEST_F(Schedule, ARunDueWhileThePreviousGoesOnIsSkipped) {
    auto hooks = Hooks(3);
    std::vector<std::function<void()>> started;
    hooks.start = [&](std::function<void()> run) { started.push_back(run); };
    // The first run ends only after the second was due.
    hooks.waitUntil = [this, inner = hooks.waitUntil, &started](Clock::time_point t) {
        if (woke.size() == 2 && started.size() == 1) started[0]();
        return inner(t);
    };
    int runs = 0;
    synchro::RunSchedule(synchro::CronSchedule::Parse(synchro::kPushSchedule), [&] { ++runs; }, hooks);
    ASSERT_EQ(woke.size(), 3u);
    EXPECT_EQ(started.size(), 2u);  // 09:55 started, 10:00 skipped, 10:55 started
    EXPECT_EQ(runs, 1);
    EXPECT_NE(log.Text().find("PostTmrData skipped: the previous run has not ended"), std::string::npos);
}

TEST_F(Schedule, CronHoxelReturnsAtOnceAndWaitsForTheNextRun) {
    // Shared with the schedule's task, which may outlive the test.
    auto firstWait = std::make_shared<std::promise<Clock::time_point>>();
    auto result = firstWait->get_future();
    synchro::ScheduleHooks hooks;
    hooks.now = [] { return synchro::FromLocalMinute({2026, 3, 10, 9, 53}); };
    hooks.waitUntil = [firstWait](Clock::time_point t) {
        firstWait->set_value(t);
        return false;
    };
    synchro::CronHOXEL(hooks, [] {});
    EXPECT_EQ(synchro::ToLocalMinute(result.get()), (LocalMinute{2026, 3, 10, 9, 55}));
}

}  // namespace
