// The log file's lines once they are gathered (as in the running server):
// whole, in order, none lost, in few writes, and those gathered before a
// reopen in the file they were written for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/line_batch.hpp"
#include "core/logging.hpp"
#include "core/setting.hpp"
#include "support/regex.hpp"
#include "support/temp_dir.hpp"

namespace {

using testsupport::TempDir;

class BufferedLog : public ::testing::Test {
protected:
    void SetUp() override {
        setting::AppSetting = {};
        setting::AppSetting.RuntimeRootPath = "runtime/";
        setting::AppSetting.LogSavePath = "logs/";
        setting::AppSetting.LogSaveName = "log";
        setting::AppSetting.LogFileExt = "log";
        setting::AppSetting.TimeFormat = "";  // one name: a reopen makes the same file again
        logging::BufferLines();
        logging::Setup(dir.dir());
    }
    void TearDown() override { logging::Shutdown(); }
    std::string Read(const std::string& path) { return dir.Read(path); }
    TempDir dir;
};

TEST_F(BufferedLog, ManyThreadsLinesAreWholeInOrderAndAllThereAfterAFlush) {
    constexpr int kThreads = 8, kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Lengths that do not divide the batch's sizes: batches end anywhere.
            for (int i = 0; i < kLines; ++i) logging::Info("thread", t, "line", i, std::string(static_cast<size_t>(i % 300), 'x'));
        });
    }
    for (auto& th : threads) th.join();
    logging::Flush();
    std::istringstream in(Read("runtime/logs/log.log"));
    testsupport::Regex shape(R"(\[INFO\]\[log_batch_test\.cpp:\d+\]\S+ \S+ \[thread (\d+) line (\d+) (x*)\])");
    std::vector<int> next(kThreads, 0);
    int count = 0;
    for (std::string line; std::getline(in, line); ++count) {
        std::vector<std::string> m;
        ASSERT_TRUE(shape.Match(line, &m)) << line.substr(0, 120);
        int t = std::stoi(m[1]), i = std::stoi(m[2]);
        ASSERT_EQ(m[3].length(), static_cast<size_t>(i % 300)) << "split: " << line.substr(0, 120);
        EXPECT_EQ(i, next[static_cast<size_t>(t)]) << "thread " << t << " out of order";
        next[static_cast<size_t>(t)] = i + 1;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(BufferedLog, ALineReachesTheFileWithoutAFlush) {
    logging::Info("soon");
    bool there = false;
    for (int i = 0; i < 500 && !there; ++i) {
        there = Read("runtime/logs/log.log").find("[soon]") != std::string::npos;
        if (!there) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(there);
}

// logrotate moves the file and asks for a reopen: what was written before goes
// to the moved file, what comes after to the new one.
TEST_F(BufferedLog, AReopenWritesTheGatheredLinesToTheOldFileFirst) {
    logging::Info("before");
    std::filesystem::rename(dir.path() / "runtime/logs/log.log", dir.path() / "runtime/logs/moved.log");
    ASSERT_TRUE(logging::Reopen());
    logging::Info("after");
    logging::Flush();
    std::string moved = Read("runtime/logs/moved.log"), fresh = Read("runtime/logs/log.log");
    EXPECT_NE(moved.find("[before]"), std::string::npos) << moved;
    EXPECT_EQ(moved.find("[after]"), std::string::npos) << moved;
    EXPECT_NE(fresh.find("[after]"), std::string::npos) << fresh;
    EXPECT_EQ(fresh.find("[before]"), std::string::npos) << fresh;
}

// Lines added faster than the writer's round go out many to a write, never
// split between two.
TEST(LineBatch, ManySmallLinesGoOutInFewWholeWrites) {
    std::mutex lock;
    std::vector<std::string> writes;
    core::LineBatch batch(
        [&](std::string_view lines) {
            std::lock_guard guard(lock);
            writes.emplace_back(lines);
        },
        false);
    batch.Start();
    constexpr int kThreads = 4, kLines = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) batch.Add("t" + std::to_string(t) + " " + std::to_string(i) + "\n");
        });
    }
    for (auto& th : threads) th.join();
    batch.Flush();
    std::lock_guard guard(lock);
    std::size_t lines = 0;
    for (const auto& w : writes) {
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w.back(), '\n') << "a line split between writes";
        lines += static_cast<std::size_t>(std::count(w.begin(), w.end(), '\n'));
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
    EXPECT_LT(writes.size(), static_cast<std::size_t>(kThreads * kLines / 50)) << "about a write per line";
}

// An argument whose text logs a line of its own.
struct Noisy {};
std::ostream& operator<<(std::ostream& out, const Noisy&) {
    logging::Info("inner", 1);
    return out << "outer text";
}

TEST_F(BufferedLog, ALineMadeWhileAnotherIsKeepsBothWhole) {
    logging::Info("outer", Noisy{}, 2);
    logging::Flush();
    std::string text = Read("runtime/logs/log.log");
    EXPECT_TRUE(testsupport::Regex(R"(\]\S+ \S+ \[inner 1\]\n)").Search(text)) << text;
    EXPECT_TRUE(testsupport::Regex(R"(\]\S+ \S+ \[outer outer text 2\]\n)").Search(text)) << text;
}

}  // namespace
