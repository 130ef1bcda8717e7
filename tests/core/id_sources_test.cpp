// Every place that takes a new id from the shared worker: a lapsed node lease
// fails the work (the clock's nanoseconds lie outside every node's range and
// may collide with another instance's ids), while the worker's own failure
// (its clock set back) still falls back to the time in nanoseconds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "boundary/param_rule.hpp"
#include "core/clock.hpp"
#include "core/id_worker.hpp"
#include "plans/trip_id.hpp"

namespace {

struct IdSource {
    std::string name;
    std::function<int64_t()> next;
};

class IdSources : public ::testing::TestWithParam<IdSource> {
protected:
    void TearDown() override { core::SnowIds.reset(); }
};

TEST_P(IdSources, ALapsedLeaseFailsInsteadOfFallingBackToTheClock) {
    core::SnowIds = core::NewIdWorker(5);
    const int64_t id = GetParam().next();
    EXPECT_EQ((id >> 10) & 511, 5) << id;
    core::SnowIds->SetUsableUntil(std::chrono::steady_clock::now() - std::chrono::seconds(1));
    EXPECT_THROW(GetParam().next(), core::LeaseLapsed);
    // Renewed: ids of the node again.
    core::SnowIds->SetUsableUntil(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    EXPECT_EQ((GetParam().next() >> 10) & 511, 5);
}

TEST_P(IdSources, AWorkerWhoseClockWentBackGivesTheTimeInNanoseconds) {
    std::atomic<int64_t> now = core::UnixNanos();
    core::SnowIds = core::NewIdWorker(5, [&now] { return now.fetch_sub(1000000000); });
    core::SnowIds->NextId();
    const int64_t before = core::UnixNanos();
    const int64_t id = GetParam().next();
    EXPECT_GE(id, before);
    EXPECT_LE(id, core::UnixNanos());
}

INSTANTIATE_TEST_SUITE_P(Callers, IdSources,
                         ::testing::Values(IdSource{"snowid_parameter", [] { return boundary::NextSnowId(); }},
                                           IdSource{"trip", [] { return plans::NewTripId("trip id"); }},
                                           IdSource{"shared", [] { return core::NewSnowId(); }}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
