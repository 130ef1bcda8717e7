// The leader lease on the real server: one holder among instances that fire
// together, renewal by the holder, take-over once it expires, and a job run
// only where the lease was taken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "db/engine.hpp"
#include "support/test_db.hpp"
#include "synchro/leader_lease.hpp"

namespace {

using namespace std::chrono_literals;

testsupport::TestDatabase& Db() {
    static testsupport::TestDatabase db("lead");
    return db;
}

class LeaderLeaseTest : public ::testing::Test {
protected:
    void SetUp() override { Db().Exec("UPDATE leader_lease SET holder = '', expires = '1970-01-01 00:00:01'"); }
    void Expire() { Db().Exec("UPDATE leader_lease SET expires = UTC_TIMESTAMP(6) - INTERVAL 1 SECOND"); }
    synchro::LeaderLease Lease(const std::string& holder) { return synchro::LeaderLease(engine, "push", holder, 30s); }

    db::Engine engine{Db().Settings()};
};

TEST_F(LeaderLeaseTest, OfInstancesFiringTogetherOneRunsTheJob) {
    constexpr int kInstances = 8;
    std::atomic<int> runs{0};
    std::vector<std::future<bool>> fired;
    for (int i = 0; i < kInstances; ++i) {
        fired.push_back(std::async(std::launch::async, [&, i] {
            return Lease("instance-" + std::to_string(i)).RunHeld([&] { ++runs; });
        }));
    }
    int held = 0;
    for (auto& f : fired) held += f.get() ? 1 : 0;
    EXPECT_EQ(held, 1);
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(LeaderLeaseTest, TheHolderRenewsAndOthersWaitUntilItExpires) {
    auto a = Lease("a");
    auto b = Lease("b");
    EXPECT_TRUE(a.TryHold());
    EXPECT_TRUE(a.TryHold());
    EXPECT_FALSE(b.TryHold());
    Expire();
    EXPECT_TRUE(b.TryHold());
    EXPECT_FALSE(a.TryHold());
}

TEST_F(LeaderLeaseTest, AFailingJobStillEndsItsRenewals) {
    auto a = Lease("a");
    EXPECT_THROW(a.RunHeld([] { throw std::runtime_error("push failed"); }), std::runtime_error);
    // The lease is kept until it runs out, so a late firing elsewhere does not run again.
    EXPECT_FALSE(Lease("b").RunHeld([] {}));
}

TEST_F(LeaderLeaseTest, AMissingLeaseRowRunsNothing) {
    synchro::LeaderLease other(engine, "no-such-job", "a", 30s);
    bool ran = false;
    EXPECT_FALSE(other.RunHeld([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

}  // namespace
