/*
 * Marks the shared state dead under the lock that Post holds while posting.
 */
#include "http/io_lifeline.hpp"

namespace http {

IoLifeline::IoLifeline(boost::asio::execution_context& owner) : service(owner), state_(std::make_shared<State>()) {}

void IoLifeline::shutdown() {
    std::lock_guard guard(state_->lock);
    state_->alive = false;
}

}  // namespace http
