#pragma once

#include <chrono>

namespace core {

// How long a coroutine may keep its io thread without a wait before it
// yields at its next yield point.
inline constexpr std::chrono::microseconds kYieldSlice{2000};

// What a coroutine gives its thread back through.
class Yielder {
public:
    virtual ~Yielder() = default;
    // Suspends the running coroutine until its thread has served what else is ready.
    virtual void YieldNow() = 0;
};

// Work that runs long without a wait (a step script of many steps, the JSON
// of a long list) calls this at regular points: in a request coroutine that
// has held its io thread for a slice, it lets the thread's other connections
// run first; anywhere else it does nothing. Cheap: the clock is read only
// every few calls. Never call it with a lock held that another request may take.
void YieldPoint();
// YieldPoint for callers whose calls are already far apart (a piece of a
// long result): the clock is read at every call, so that the slice holds.
void YieldIfDue();

// Installs `yielder` for one turn of a coroutine: its slice starts now.
class YieldTurn {
public:
    explicit YieldTurn(Yielder* yielder);
    ~YieldTurn();
    YieldTurn(const YieldTurn&) = delete;
    YieldTurn& operator=(const YieldTurn&) = delete;

private:
    Yielder* previous_;
    std::chrono::steady_clock::time_point previousStart_;
};

}  // namespace core
