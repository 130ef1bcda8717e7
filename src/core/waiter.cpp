/*
 * Lets code wait for a socket or a bell through whichever waiter its thread has installed, falling
 * back to one shared blocking waiter. That fallback keeps no state between calls, so threads can
 * use it at once. A bell stays rung for good, and its callback runs at most once.
 */
#include "core/waiter.hpp"

#include <poll.h>

#include <cerrno>
#include <utility>

namespace core {

// The ring runs under the lock, so that a waiter that disarmed knows no
// ring still touches what it armed with; it must be short (a notify, a post).
void Bell::Ring() {
    std::lock_guard lock(mutex_);
    if (rung_) return;
    rung_ = true;
    if (onRing_) std::exchange(onRing_, nullptr)();
}

bool Bell::Rung() const {
    std::lock_guard lock(mutex_);
    return rung_;
}

bool Bell::Arm(std::function<void()> onRing) {
    std::lock_guard lock(mutex_);
    if (rung_) return false;
    onRing_ = std::move(onRing);
    return true;
}

void Bell::Disarm() {
    std::lock_guard lock(mutex_);
    onRing_ = nullptr;
}

namespace {

class BlockingWaiter final : public Waiter {
public:
    short WaitSocket(int fd, short events, std::chrono::milliseconds timeout) override {
        // Fixed once, so that a poll interrupted by a signal resumes with the time left, not the
        // full time-out.
        const auto deadline = WaitClock::now() + timeout;
        for (;;) {
            int ms = -1;
            if (timeout.count() >= 0) {
                // Rounded up: 0.4 ms left polls for 1 ms, where rounding down would give 0 and end
                // the wait early.
                auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - WaitClock::now());
                ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
            }
            pollfd p{fd, events, 0};
            int n = ::poll(&p, 1, ms);
            if (n > 0) return p.revents;
            if (n == 0) return 0;
            if (errno != EINTR) return POLLERR;
        }
    }

    bool Park(Bell& bell, WaitClock::time_point deadline) override {
        std::mutex mutex;
        std::condition_variable cv;
        bool woken = false;
        if (!bell.Arm([&] {
                std::lock_guard lock(mutex);
                woken = true;
                cv.notify_one();
            })) {
            return true;
        }
        std::unique_lock lock(mutex);
        cv.wait_until(lock, deadline, [&] { return woken; });
        // Must come before Disarm: a ring holds the bell's lock while it takes this mutex, so
        // disarming with the mutex held could deadlock.
        lock.unlock();
        // After this no ring touches the locals above.
        bell.Disarm();
        // Asked after disarming, so a ring that came just as the deadline passed still counts.
        return bell.Rung();
    }
};

BlockingWaiter blockingWaiter;
thread_local Waiter* current = nullptr;

}  // namespace

Waiter& CurrentWaiter() { return current ? *current : blockingWaiter; }

WaiterScope::WaiterScope(Waiter* waiter) : previous_(current) { current = waiter; }

WaiterScope::~WaiterScope() { current = previous_; }

}  // namespace core
