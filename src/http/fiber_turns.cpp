#include "http/fiber_turns.hpp"

#include <boost/asio/post.hpp>
#include <utility>

namespace http {

namespace net = boost::asio;

FiberTurns::FiberTurns(net::execution_context& owner)
    : service(owner), context_(static_cast<net::io_context&>(owner)) {}

FiberTurns& FiberTurns::Of(net::io_context& context) { return net::use_service<FiberTurns>(context); }

void FiberTurns::Add(std::function<void()> turn) {
    ready_.push_back(std::move(turn));
    if (!posted_) PostNext();
}

void FiberTurns::PostNext() {
    posted_ = true;
    net::post(context_, [this] { Next(); });
}

void FiberTurns::Next() {
    posted_ = false;
    const auto start = std::chrono::steady_clock::now();
    while (!ready_.empty()) {
        auto turn = std::move(ready_.front());
        ready_.pop_front();
        turn();
        if (std::chrono::steady_clock::now() - start >= kBatch) break;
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
