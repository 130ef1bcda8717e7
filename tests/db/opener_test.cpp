// Connections are opened on one thread of their own while it is free, and
// on the caller's thread while it is busy with another open.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "db/opener.hpp"
#include "db/recording_waiter.hpp"

namespace {

std::thread::id OpenedOn() {
    std::thread::id on;
    db::OpenApart([&] {
        on = std::this_thread::get_id();
        return std::unique_ptr<db::Connection>();
    });
    return on;
}

TEST(OpenApart, OpensOnOneThreadOfItsOwn) {
    std::thread::id first = OpenedOn();
    EXPECT_NE(first, std::this_thread::get_id());
    std::thread::id fromElsewhere;
    std::thread([&] { fromElsewhere = OpenedOn(); }).join();
    EXPECT_EQ(fromElsewhere, first);
    EXPECT_EQ(OpenedOn(), first);
}

TEST(OpenApart, AnOpenInProgressNeverHoldsUpAnother) {
    std::thread::id opener = OpenedOn();
    std::promise<void> started, release;
    auto slow = std::async(std::launch::async, [&] {
        return db::OpenApart([&] {
            started.set_value();
            release.get_future().wait();  // a server that is slow to answer
            return std::unique_ptr<db::Connection>();
        });
    });
    started.get_future().wait();
    // Meanwhile another caller opens on its own thread, at once.
    EXPECT_EQ(OpenedOn(), std::this_thread::get_id());
    release.set_value();
    slow.get();
    EXPECT_EQ(OpenedOn(), opener);
}

TEST(OpenApart, TheCallerWaitsForTheOpenerThroughItsWaiter) {
    dbtest::RecordingWaiter waiter;
    db::WaiterScope scope(&waiter);
    std::thread::id on;
    db::OpenApart([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        on = std::this_thread::get_id();
        return std::unique_ptr<db::Connection>();
    });
    EXPECT_NE(on, std::this_thread::get_id());
    EXPECT_EQ(waiter.parks(), std::vector<bool>{true});
}

TEST(OpenApart, AFailedOpenReachesTheCaller) {
    EXPECT_THROW(db::OpenApart([]() -> std::unique_ptr<db::Connection> { throw std::runtime_error("refused"); }),
                 std::runtime_error);
    EXPECT_NE(OpenedOn(), std::this_thread::get_id());  // and the opener goes on
}

}  // namespace
