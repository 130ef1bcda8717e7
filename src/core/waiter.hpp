#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace core {

using WaitClock = std::chrono::steady_clock;

// A one-time wake-up: one caller parks on it, any thread rings it (a pooled
// database connection freed for the caller). Ringing before the park is not lost.
class Bell {
public:
    Bell() = default;
    Bell(const Bell&) = delete;
    Bell& operator=(const Bell&) = delete;

    void Ring();
    bool Rung() const;

    // For a Waiter: what a ring does while the caller is parked (nothing
    // once it left); returns false when the bell was rung already.
    bool Arm(std::function<void()> onRing);
    void Disarm();

private:
    mutable std::mutex mutex_;
    bool rung_ = false;
    std::function<void()> onRing_;
};

// How a caller waits: for a socket (a database connection's), or for a bell.
// A thread blocks (poll(), a condition); a request that runs as a coroutine
// on an io thread yields that thread instead, through the server's own
// waiter, installed for the coroutine's turns alone. Here, below both, so
// that the database waits through it and the server puts its own in place
// without either knowing the other.
class Waiter {
public:
    virtual ~Waiter() = default;
    // Until `fd` is ready for `events` (as poll() takes them) or `timeout`
    // passes (negative: no limit). The ready events; 0 on time-out.
    virtual short WaitSocket(int fd, short events, std::chrono::milliseconds timeout) = 0;
    // Until `bell` is rung or `deadline` passes; true when it was rung.
    virtual bool Park(Bell& bell, WaitClock::time_point deadline) = 0;
    // Work that holds its thread long without a database wait to yield at
    // (a workbook of many rows): a coroutine's waiter runs it on another
    // thread and waits for it; a thread runs it itself. Its exception is
    // the caller's.
    virtual void RunAside(const std::function<void()>& work) { work(); }
};

// The waiter of the code that runs now on this thread: the installed one, or
// the blocking one.
Waiter& CurrentWaiter();

// Installs `waiter` on this thread until the scope ends (the previous one
// comes back).
class WaiterScope {
public:
    explicit WaiterScope(Waiter* waiter);
    ~WaiterScope();
    WaiterScope(const WaiterScope&) = delete;
    WaiterScope& operator=(const WaiterScope&) = delete;

private:
    Waiter* previous_;
};

}  // namespace core
