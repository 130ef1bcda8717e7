#include "core/yield_point.hpp"

namespace core {

namespace {

using Clock = std::chrono::steady_clock;

// The clock is read once every this many yield points.
constexpr unsigned kCallsPerLook = 32;

thread_local Yielder* current = nullptr;
thread_local Clock::time_point turnStart;
thread_local unsigned calls = 0;

}  // namespace

void YieldIfDue() {
    if (!current || Clock::now() - turnStart < kYieldSlice) return;
    // The next turn installs itself and starts a new slice.
    current->YieldNow();
}

void YieldPoint() {
    if (!current || ++calls % kCallsPerLook != 0) return;
    YieldIfDue();
}

YieldTurn::YieldTurn(Yielder* yielder) : previous_(current), previousStart_(turnStart) {
    current = yielder;
    turnStart = Clock::now();
}

YieldTurn::~YieldTurn() {
    current = previous_;
    turnStart = previousStart_;
}

}  // namespace core
