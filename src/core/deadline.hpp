#pragma once

#include <chrono>
#include <type_traits>

namespace core {

// The point in time by which a request's waits end: a wait for a database
// socket, for a pooled connection, a statement under watch each ends at its
// own time-out or at the deadline, whichever comes first. The default one is
// never reached, so a wait keeps its own time-out alone.
class Deadline final {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Duration = TimePoint::duration;

    constexpr Deadline() = default;

    // `d` from now: negative has passed already, too long to add to the clock is never reached.
    template <typename Rep, typename Period>
    static Deadline FromDuration(const std::chrono::duration<Rep, Period>& d) noexcept {
        static_assert(std::is_constructible_v<Duration, std::chrono::duration<Rep, Period>>);
        if (d.count() < 0) return Passed();
        const TimePoint now = Clock::now();
        if (d > std::chrono::duration_cast<std::chrono::duration<Rep, Period>>(TimePoint::max() - now)) return {};
        return Deadline(now + Duration(d));
    }
    static constexpr Deadline FromTimePoint(TimePoint at) noexcept { return at == TimePoint::max() ? Deadline() : Deadline(at); }
    static constexpr Deadline Passed() noexcept { return Deadline(TimePoint::min()); }

    constexpr bool IsReachable() const noexcept { return value_ != TimePoint{}; }
    bool IsReached() const noexcept { return IsReachable() && Clock::now() >= value_; }
    // Zero once reached; Duration::max() when never.
    Duration TimeLeft() const noexcept;

    // The earlier of a wait's own end `at` and this deadline.
    TimePoint Cap(TimePoint at) const noexcept { return IsReachable() && value_ < at ? value_ : at; }
    // A wait's own time-out (negative: none) shortened to the time left.
    std::chrono::milliseconds Cap(std::chrono::milliseconds timeout) const noexcept;

    constexpr bool operator==(const Deadline&) const noexcept = default;
    // An unreachable deadline comes after every reachable one.
    constexpr bool operator<(const Deadline& r) const noexcept {
        if (!IsReachable()) return false;
        if (!r.IsReachable()) return true;
        return value_ < r.value_;
    }

private:
    constexpr explicit Deadline(TimePoint value) noexcept : value_(value) {}

    TimePoint value_{};  // the epoch: never reached
};

// The deadline of the request that runs now on this thread; never reached
// outside a request.
Deadline CurrentDeadline() noexcept;

// Sets the deadline of the request that runs now on this thread (the request
// boundary, from its route's time-out); outside a request it does nothing.
void SetCurrentDeadline(Deadline deadline) noexcept;

// Holds a request's deadline for what runs on this thread until the scope
// ends: a request coroutine installs its own for each of its turns, as it
// does its waiter; a request on a thread of its own for its whole run. The
// previous one comes back.
class DeadlineScope {
public:
    explicit DeadlineScope(Deadline* slot) noexcept;
    ~DeadlineScope();
    DeadlineScope(const DeadlineScope&) = delete;
    DeadlineScope& operator=(const DeadlineScope&) = delete;

private:
    Deadline* previous_;
};

}  // namespace core
