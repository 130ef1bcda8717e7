#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "db/wait.hpp"

namespace dbtest {

// A waiter that notes each wait and leaves the waiting itself to the
// blocking waiter of the thread that made it.
class RecordingWaiter final : public db::Waiter {
public:
    struct SocketWait {
        short events;
        std::chrono::milliseconds timeout;
        short ready;
    };

    RecordingWaiter() : inner_(db::CurrentWaiter()) {}

    short WaitSocket(int fd, short events, std::chrono::milliseconds timeout) override {
        short ready = inner_.WaitSocket(fd, events, timeout);
        std::lock_guard lock(mu_);
        socketWaits_.push_back({events, timeout, ready});
        return ready;
    }

    bool Park(db::Bell& bell, db::WaitClock::time_point deadline) override {
        bool rung = inner_.Park(bell, deadline);
        std::lock_guard lock(mu_);
        parks_.push_back(rung);
        return rung;
    }

    std::vector<SocketWait> socketWaits() const {
        std::lock_guard lock(mu_);
        return socketWaits_;
    }
    // Per park: whether the bell was rung.
    std::vector<bool> parks() const {
        std::lock_guard lock(mu_);
        return parks_;
    }

private:
    db::Waiter& inner_;
    mutable std::mutex mu_;
    std::vector<SocketWait> socketWaits_;
    std::vector<bool> parks_;
};

}  // namespace dbtest
