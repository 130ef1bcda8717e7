#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>

#include "http/session.hpp"

namespace http {

// A connection whose waits on its stream end at a time-out.
class Expiring {
public:
    using Clock = std::chrono::steady_clock;

    // On the io thread: the time-out passed while the connection waited.
    virtual void Expired() = 0;

    // Set by the connection on its io thread; never while it waits on nothing.
    Clock::time_point expiresAt = Clock::time_point::max();

protected:
    ~Expiring() = default;
};

// The time-outs of one io thread's connections, swept by one coarse timer:
// a timer per connection, re-armed by each read and write, costs a call into
// the kernel per request whenever the earliest of them moves. A time-out
// ends up to kGrain late.
class ExpirySweep final : public boost::asio::execution_context::service {
public:
    static inline boost::asio::execution_context::id id;
    static constexpr std::chrono::milliseconds kGrain{250};

    explicit ExpirySweep(boost::asio::execution_context& owner);

    // On the io thread: `c` is swept from now on, until it is gone.
    void Add(std::weak_ptr<Expiring> c);
    // On the io thread: a time-out of one of its connections now ends at
    // `at`; the sweep comes by within kGrain of it.
    void Due(Expiring::Clock::time_point at) {
        if (at + kGrain < armedFor_) Arm(at);
    }

private:
    using Timer = boost::asio::basic_waitable_timer<Expiring::Clock,
                                                    boost::asio::wait_traits<Expiring::Clock>, IoExecutor>;

    void shutdown() override;
    void Arm(Expiring::Clock::time_point at);
    void Sweep();
    // The entries of connections that are gone, dropped: their memory goes with them.
    void Compact();

    std::vector<std::weak_ptr<Expiring>> connections_;
    std::size_t compactAt_ = 64;  // the size at which the next Add compacts
    std::optional<Timer> timer_;
    Expiring::Clock::time_point armedFor_ = Expiring::Clock::time_point::max();
};

}  // namespace http
