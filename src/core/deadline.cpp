/*
 * Keeps a per-thread pointer to the running request's deadline, which scopes install and waits
 * read to shorten their time-outs.
 */
#include "core/deadline.hpp"

namespace core {

namespace {

thread_local Deadline* current = nullptr;

}  // namespace

Deadline::Duration Deadline::TimeLeft() const noexcept {
    if (!IsReachable()) return Duration::max();
    const TimePoint now = Clock::now();
    return value_ > now ? value_ - now : Duration::zero();
}

std::chrono::milliseconds Deadline::Cap(std::chrono::milliseconds timeout) const noexcept {
    if (!IsReachable()) return timeout;
    // Rounded up: a wait cut to 0 ms would spin until the deadline passes.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(TimeLeft());
    // With 1.2 ms left, a time-out of 5 ms or of -1 becomes 2 ms, while 1 ms stays.
    return timeout.count() < 0 || left < timeout ? left : timeout;
}

Deadline CurrentDeadline() noexcept { return current ? *current : Deadline(); }

void SetCurrentDeadline(Deadline deadline) noexcept {
    // Writes into the slot the scope's owner supplied, so the new value outlasts the scope.
    if (current) *current = deadline;
}

DeadlineScope::DeadlineScope(Deadline* slot) noexcept : previous_(current) { current = slot; }

// Nested scopes must end in reverse order, or a stale pointer comes back.
DeadlineScope::~DeadlineScope() { current = previous_; }

}  // namespace core
