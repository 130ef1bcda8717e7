#include "http/fiber_turns.hpp"

#include <boost/asio/post.hpp>
#include <utility>

#include "http/request_fiber.hpp"

namespace http {

namespace net = boost::asio;

FiberTurns::FiberTurns(net::execution_context& owner)
    : service(owner), context_(static_cast<net::io_context&>(owner)) {}

FiberTurns& FiberTurns::Of(net::io_context& context) { return net::use_service<FiberTurns>(context); }

void FiberTurns::Add(std::function<void()> turn) {
    ready_.push_back(std::move(turn));
    if (!posted_) PostNext();
}

void FiberTurns::Continue(std::function<void()> turn) {
    if (inTurn_ || InFiber() || posted_ || !ready_.empty()) return Add(std::move(turn));
    const auto start = Clock::now();
    // A batch's time of quiet: whatever was ready meanwhile had its go.
    if (start - lastAtOnce_ >= kBatch) atOnce_ = {};
    if (atOnce_ >= kBatch) return Add(std::move(turn));
    inTurn_ = true;
    turn();
    inTurn_ = false;
    lastAtOnce_ = Clock::now();
    atOnce_ += lastAtOnce_ - start;
}

void FiberTurns::PostNext() {
    posted_ = true;
    net::post(context_, [this] { Next(); });
}

void FiberTurns::Next() {
    posted_ = false;
    atOnce_ = {};
    const auto start = Clock::now();
    while (!ready_.empty()) {
        auto turn = std::move(ready_.front());
        ready_.pop_front();
        inTurn_ = true;
        turn();
        inTurn_ = false;
        if (Clock::now() - start >= kBatch) break;
    }
    // Behind what became ready meanwhile, the reactor's next look included.
    if (!ready_.empty() && !posted_) PostNext();
}

void FiberTurns::shutdown() {
    // The coroutines still waiting for a turn hold their connections' sockets:
    // they go while the context's reactor is still there.
    auto left = std::move(ready_);
    left.clear();
}

}  // namespace http
