#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/basic_stream_descriptor.hpp>

#include "http/session.hpp"

namespace http {

// The database sockets that the coroutines of one io thread wait on, in an
// epoll set of their own that the thread's reactor watches as one
// descriptor. Each wait arms its socket once (EPOLLONESHOT), instead of
// registering it with the reactor and removing it again, and the sockets
// that became ready together are taken in one call. The kernel keys the set
// by the open file, so a socket closed anywhere leaves nothing behind that a
// later socket of the same number could meet.
class DbSockets final : public boost::asio::execution_context::service {
public:
    static inline boost::asio::execution_context::id id;
    using Ready = std::function<void(short revents)>;

    explicit DbSockets(boost::asio::execution_context& owner);

    // On the io thread: `ready` runs there once `fd` is ready for `events`
    // (as poll() takes them). False when the socket cannot be armed.
    bool Arm(int fd, short events, Ready ready);
    // The wait on `fd` is over without it (a time-out): a later readiness is dropped.
    void Disarm(int fd) { waiting_.erase(fd); }

private:
    void shutdown() override;
    void Watch();
    void TakeReady();

    using Descriptor = boost::asio::posix::basic_stream_descriptor<IoExecutor>;
    std::unordered_map<int, Ready> waiting_;
    std::optional<Descriptor> set_;  // the epoll set; none when it could not be made
    bool watching_ = false;
};

}  // namespace http
