/*
 * Keeps weak pointers to the connections of an io thread and one timer for the nearest time-out. A
 * sweep expires those that are due, drops entries whose connection is gone and arms the timer for
 * the earliest time left.
 */
#include "http/expiry_sweep.hpp"

#include <algorithm>

namespace http {

namespace net = boost::asio;
using Clock = Expiring::Clock;

ExpirySweep::ExpirySweep(net::execution_context& owner) : service(owner) {
    timer_.emplace(static_cast<net::io_context&>(owner).get_executor());
}

void ExpirySweep::shutdown() {
    timer_.reset();
    connections_.clear();
}

void ExpirySweep::Add(std::weak_ptr<Expiring> c) {
    if (connections_.size() >= compactAt_) Compact();
    connections_.push_back(std::move(c));
}

void ExpirySweep::Compact() {
    std::erase_if(connections_, [](const std::weak_ptr<Expiring>& c) { return c.expired(); });
    // Doubling spreads the cost of compacting over many Adds: 50 survivors set the next pass at
    // 100 entries, 10 survivors at 64.
    compactAt_ = std::max<std::size_t>(64, 2 * connections_.size());
}

void ExpirySweep::Arm(Clock::time_point at) {
    if (!timer_) return;
    armedFor_ = at;
    // Moving the expiry cancels a pending wait; its handler then gets an error and does not sweep.
    timer_->expires_at(at);
    timer_->async_wait([this](const boost::system::error_code& ec) {
        if (!ec) Sweep();
    });
}

void ExpirySweep::Sweep() {
    armedFor_ = Clock::time_point::max();
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    // Expired() closes a socket: its reads and writes end later, never here,
    // so the list does not change under the loop.
    for (std::size_t i = 0; i < connections_.size();) {
        std::shared_ptr<Expiring> c = connections_[i].lock();
        if (!c) {
            // The last entry fills the gap, so i stays put to examine it next.
            connections_[i] = std::move(connections_.back());
            connections_.pop_back();
            continue;
        }
        if (c->expiresAt <= now) {
            // Cleared first, so one time-out fires once.
            c->expiresAt = Clock::time_point::max();
            c->Expired();
        } else {
            next = std::min(next, c->expiresAt);
        }
        ++i;
    }
    compactAt_ = std::max<std::size_t>(64, 2 * connections_.size());
    if (next != Clock::time_point::max()) Arm(std::max(next, now + kGrain));
}

}  // namespace http
