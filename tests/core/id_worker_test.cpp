/*
 * Checks the bit layout of the ids core::IdWorker hands out and the conditions under which it
 * refuses to give one. Tests that need exact times inject a FakeClock, set it with Millis, and
 * take the id apart by shifts: time from bit 24 up, node in bits 10 to 18, sequence in the low 10
 * bits. The lease is set against the real steady clock instead, so moving the fake clock does not
 * make it lapse. The last test runs on the real clock with several threads.
 */
#include "core/id_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "core/error.hpp"

namespace {

constexpr int64_t kMs = 1000000;  // nanoseconds per millisecond

// A clock the test moves by hand; every reading can also step it forward.
struct FakeClock {
    std::atomic<int64_t> nanos{0};
    std::atomic<int64_t> stepPerRead{0};
    core::NanoClock fn() {
        // Returns the time before the step, so the first reading is the value the test set. The
        // callable keeps a pointer to this clock, which therefore has to outlive the worker.
        return [this] { return nanos.fetch_add(stepPerRead) ; };
    }
};

int64_t Millis(int64_t sinceEpoch) { return (core::IdWorker::kTwepoch + sinceEpoch) * kMs; }

TEST(IdWorker, LayoutOfTheFirstIds) {
    FakeClock clock;
    clock.nanos = Millis(1);
    auto w = core::NewIdWorker(1, clock.fn());
    int64_t first = w->NextId();
    EXPECT_EQ(first, 17302528);  // 1 ms << 24 | district 1 << 19 | node 1 << 10 | sequence 0
    EXPECT_EQ(w->NextId(), first + 1);  // same millisecond: next sequence
    clock.nanos = Millis(2) + 999999;   // the remainder of the millisecond is dropped
    EXPECT_EQ(w->NextId(), (int64_t{2} << 24) + 524288 + 1024);
}

TEST(IdWorker, SequenceWrapWaitsForTheNextMillisecond) {
    FakeClock clock;
    clock.nanos = Millis(10);
    auto w = core::NewIdWorker(5, clock.fn());
    int64_t id = 0;
    for (int i = 0; i < 1024; ++i) id = w->NextId();
    EXPECT_EQ(id & 1023, 1023);
    // Set only after the 1024 ids, which must all fall in millisecond 10. With a clock standing
    // still the wait would never end; at a quarter millisecond per reading, the fifth one reaches
    // 11.
    clock.stepPerRead = kMs / 4;  // the spin sees the clock move on
    int64_t next = w->NextId();
    EXPECT_EQ(next >> 24, 11);
    EXPECT_EQ(next & 1023, 0);
    EXPECT_EQ((next >> 10) & 511, 5);
}

TEST(IdWorker, ClockMovingBackRefusesUntilItCatchesUp) {
    FakeClock clock;
    clock.nanos = Millis(100);
    auto w = core::NewIdWorker(1, clock.fn());
    int64_t last = w->NextId();
    clock.nanos = Millis(95);
    try {
        w->NextId();
        FAIL();
    } catch (const core::Error& e) {
        EXPECT_STREQ(e.what(), "Clock moved backwards.  Refusing to generate id for 5 milliseconds");
    }
    clock.nanos = Millis(100);
    // Still millisecond 100, so the sequence goes from 0 to 1.
    EXPECT_EQ(w->NextId(), last + 1);  // the failure left the worker unchanged
}

// 2^39 ms shifted left by 24 is 2^63, the sign bit, so code using ids cannot count on them being
// positive.
TEST(IdWorker, TimePartReachesTheSignBitIn2032) {
    FakeClock clock;
    clock.nanos = Millis(int64_t{1} << 39);
    EXPECT_LT(core::NewIdWorker(1, clock.fn())->NextId(), 0);
}

TEST(IdWorker, NodeRange) {
    for (int64_t ok : {0, 1, 511}) EXPECT_NO_THROW(core::NewIdWorker(ok));
    for (int64_t bad : {-1, 512}) {
        try {
            core::NewIdWorker(bad);
            FAIL() << bad;
        } catch (const core::Error& e) {
            EXPECT_EQ(std::string(e.what()), "NodeId Id: " + std::to_string(bad) + " error");
        }
    }
}

// A leased node: ids stop once the lease lapses, and go on under the node
// claimed next.
TEST(IdWorker, ALapsedLeaseStopsIdsUntilItIsRenewedOrReplaced) {
    FakeClock clock;
    clock.nanos = Millis(1);
    auto w = core::NewIdWorker(1, clock.fn());
    const auto now = std::chrono::steady_clock::now();
    w->SetUsableUntil(now + std::chrono::hours(1));
    EXPECT_NO_THROW(w->NextId());
    w->SetUsableUntil(now - std::chrono::seconds(1));
    EXPECT_THROW(w->NextId(), core::Error);
    // The node changes while the lease is still lapsed; extending the lease first would allow ids
    // under the old node.
    w->SetNode(300);
    w->SetUsableUntil(now + std::chrono::hours(1));
    EXPECT_EQ((w->NextId() >> 10) & 511, 300);
    EXPECT_EQ(w->Node(), 300);
    EXPECT_THROW(w->SetNode(512), core::Error);
    EXPECT_EQ(w->Node(), 300);
}

// One millisecond holds 1024 ids, so 160000 of them span at least 157 milliseconds and the
// sequence wraps under contention. Each thread appends only to its own vector, so the results need
// no lock.
TEST(IdWorker, ConcurrentCallersNeverShareAnId) {
    auto w = core::NewIdWorker(1);
    constexpr int kThreads = 8, kIds = 20000;
    std::vector<std::vector<int64_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kIds; ++i) got[t].push_back(w->NextId());
        });
    }
    for (auto& th : threads) th.join();
    std::set<int64_t> all;
    for (auto& ids : got) {
        for (size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]);  // grow within a caller
        all.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kIds));
}

}  // namespace
