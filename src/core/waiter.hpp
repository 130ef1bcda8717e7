#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
    // The same for a socket that one database connection holds for as long
    // as it is open, named by `holder` (unique in the process, never used
    // again; 0 while unknown, as during its connect): a waiter may keep it
    // registered with its poller from one wait to the next.
    virtual short WaitHeldSocket(int fd, std::uint64_t holder, short events, std::chrono::milliseconds timeout) {
        (void)holder;
        return WaitSocket(fd, events, timeout);
    }
    // True when the waiter knows, without a call into the kernel, that nothing
    // came on a held socket (no byte, no end) since its last wait: an idle
    // database connection that is still alive. False when it does not know.
    virtual bool HeldSocketQuiet(int fd, std::uint64_t holder) {
        (void)fd;
        (void)holder;
        return false;
    }
    // Where the waiter waits for sockets (an io thread's number; -1: on the
    // thread itself), so that a pool can hand out a connection whose socket
    // is registered there already.
    virtual int Home() const { return -1; }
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
