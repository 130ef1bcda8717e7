// The worker pool: every task runs, and a steady load stays on the workers
// that waited least, so the others sleep with their memory untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include "http/worker_pool.hpp"

namespace {

// Posts `f` and waits until it has run.
template <typename F>
void RunAndWait(http::WorkerPool& pool, F f) {
    std::promise<void> done;
    pool.Post([&] {
        f();
        done.set_value();
    });
    done.get_future().wait();
}

TEST(WorkerPool, OneTaskAtATimeStaysOnTheWorkersThatWaitedLeast) {
    constexpr int kTasks = 50;
    http::WorkerPool pool(8);
    std::map<std::thread::id, int> ranOn;
    for (int i = 0; i < kTasks; ++i) {
        RunAndWait(pool, [&] { ++ranOn[std::this_thread::get_id()]; });
        // The worker is back among the waiting ones before the next post
        // (unless the machine preempted it there: then one below it runs).
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int most = 0;
    for (const auto& [worker, tasks] : ranOn) most = std::max(most, tasks);
    // A pool that rotates would give each of the eight about a sixth of them.
    EXPECT_GE(most, kTasks * 7 / 10) << ranOn.size() << " workers ran them";
}

TEST(WorkerPool, MoreTasksThanWorkersAllRun) {
    std::atomic<int> ran{0};
    {
        http::WorkerPool pool(4);
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        // Four tasks hold every worker; the rest wait in the queue.
        for (int i = 0; i < 4; ++i) pool.Post([&, gate] { gate.wait(); ++ran; });
        for (int i = 0; i < 996; ++i) pool.Post([&] { ++ran; });
        release.set_value();
        while (ran.load() < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }  // stops with every worker waiting
    EXPECT_EQ(ran.load(), 1000);
}

TEST(WorkerPool, TasksPostedFromManyThreadsAllRunOnce) {
    http::WorkerPool pool(16);
    std::atomic<int> ran{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 8; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) pool.Post([&] { ++ran; });
        });
    }
    for (auto& p : posters) p.join();
    while (ran.load() < 16000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran.load(), 16000);
}

}  // namespace
