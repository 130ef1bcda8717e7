#pragma once

#include <chrono>
#include <deque>
#include <functional>

#include <boost/asio/io_context.hpp>

namespace http {

// The request coroutines of one io thread that are ready to go on (a wait
// ended, a slice was used up) take their turns from here, a few at a time,
// each batch behind the thread's other ready work. A coroutine's turn may
// last a whole slice (core::kYieldSlice); resumed straight from a completion,
// every ready coroutine of the thread would take its slice before the
// thread's reactor looked again, and under a loaded machine a new
// connection's accept, read and answer each waited for all of them.
//
// A completion whose coroutine finds no turn waiting is resumed at once, as
// long as the turns run so at once stay within one batch: a post would cost
// the thread another look at its reactor for each request.
class FiberTurns final : public boost::asio::execution_context::service {
public:
    static inline boost::asio::execution_context::id id;
    // Turns taken in one go while together they stay this short.
    static constexpr std::chrono::microseconds kBatch{200};

    explicit FiberTurns(boost::asio::execution_context& owner);

    static FiberTurns& Of(boost::asio::io_context& context);

    // On the io thread: `turn` runs there after what is ready now.
    void Add(std::function<void()> turn);

    // On the io thread, from a completion: `turn` runs now when no turn waits
    // and the batch has room, else as Add. Never from inside a turn.
    void Continue(std::function<void()> turn);

private:
    using Clock = std::chrono::steady_clock;

    void shutdown() override;
    void PostNext();
    void Next();

    boost::asio::io_context& context_;
    std::deque<std::function<void()>> ready_;
    bool posted_ = false;
    bool inTurn_ = false;
    // The turns run at once since the thread last had its turns or was idle
    // for a batch: what they took, and when the last one ended.
    Clock::duration atOnce_{};
    Clock::time_point lastAtOnce_{};
};

}  // namespace http
