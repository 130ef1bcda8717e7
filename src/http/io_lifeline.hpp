#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>

namespace http {

// Whether an io context still takes work. A ring may come from another
// thread after the context went (a server stopped mid-request, its
// coroutine left suspended): it is dropped then instead of posted to a
// context that no longer exists.
class IoLifeline final : public boost::asio::execution_context::service {
public:
    static inline boost::asio::execution_context::id id;
    struct State {
        std::mutex lock;
        bool alive = true;
    };

    explicit IoLifeline(boost::asio::execution_context& owner);

    // The context's state, held by whoever may post to it from afar.
    std::shared_ptr<State> Get() const { return state_; }

    template <class Executor, class F>
    static void Post(const std::shared_ptr<State>& state, const Executor& ex, F&& f) {
        std::lock_guard guard(state->lock);
        if (state->alive) boost::asio::post(ex, std::forward<F>(f));
    }

private:
    void shutdown() override;

    std::shared_ptr<State> state_;
};

}  // namespace http
