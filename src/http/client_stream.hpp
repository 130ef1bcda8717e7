#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <span>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>

#include "http/reactor_ops.hpp"
#include "http/session.hpp"

namespace http {

// A client's connection: its TCP socket, whose reads know when the socket
// was left empty.
//
// Asio's read tries the socket at once after any read that returned bytes,
// which fails for the read that follows each answer (the client has not sent
// its next request yet): a call into the kernel per request for nothing. A
// read here that took less than it had room for left the socket empty; the
// reactor (one registration, edge-triggered) then clears its note of an
// edge, and the next read waits for a new edge with no call. A read that
// filled its room, or that came after an edge, tries at once as Asio's does.
class ClientStream {
public:
    using executor_type = IoExecutor;
    // As TLS takes a stream: the socket is the lowest layer.
    using lowest_layer_type = IoSocket;

    explicit ClientStream(IoSocket&& socket);

    executor_type get_executor() noexcept { return socket_.get_executor(); }
    IoSocket& socket() noexcept { return socket_; }
    const IoSocket& socket() const noexcept { return socket_; }
    lowest_layer_type& lowest_layer() noexcept { return socket_; }
    const lowest_layer_type& lowest_layer() const noexcept { return socket_; }

    // Into the first non-empty buffer of `buffers`, as a stream's read_some may.
    template <class MutableBuffers, class Handler>
    auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        return boost::asio::async_initiate<Handler, void(boost::system::error_code, std::size_t)>(
            [self = this](auto&& done, const MutableBuffers& into) { self->StartRead(First(into), std::move(done)); },
            handler, buffers);
    }

    template <class ConstBuffers, class Handler>
    auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        return socket_.async_write_some(buffers, std::forward<Handler>(handler));
    }

    // What the socket takes of `buffers` now, without waiting: the bytes sent
    // (none when it is full), or a failure in `ec`.
    std::size_t SendNow(std::span<const boost::asio::const_buffer> buffers, boost::system::error_code& ec);

private:
    template <class Handler>
    class ReadOp;

    template <class MutableBuffers>
    static boost::asio::mutable_buffer First(const MutableBuffers& buffers) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
             ++it) {
            boost::asio::mutable_buffer b(*it);
            if (b.size() > 0) return b;
        }
        return {};
    }

    template <class Handler>
    void StartRead(boost::asio::mutable_buffer into, Handler&& done);

    // The socket's registration with the reactor of its io context.
    Reactor::per_descriptor_data& ReactorData();

    IoSocket socket_;
    Reactor* reactor_;
};

// One read: tried at once where the reactor noted an edge, else when the next comes.
template <class Handler>
class ClientStream::ReadOp final : public boost::asio::detail::reactor_op {
public:
    ReadOp(int fd, boost::asio::mutable_buffer into, Handler&& done)
        : reactor_op(boost::system::error_code(), &Perform, &Complete), fd_(fd), into_(into), done_(std::move(done)) {}

private:
    static status Perform(reactor_op* base) {
        auto* op = static_cast<ReadOp*>(base);
        for (;;) {
            const ssize_t n = ::recv(op->fd_, op->into_.data(), op->into_.size(), MSG_DONTWAIT);
            if (n > 0) {
                op->bytes_transferred_ = static_cast<std::size_t>(n);
                // Less than the room: nothing was left, and what comes now comes as a new edge.
                return static_cast<std::size_t>(n) < op->into_.size() ? done_and_exhausted : done;
            }
            if (n == 0) {
                op->ec_ = boost::asio::error::eof;
                return done_and_exhausted;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return not_done;
            op->ec_ = boost::system::error_code(errno, boost::asio::error::get_system_category());
            return done;
        }
    }

    static void Complete(void* owner, boost::asio::detail::operation* base, const boost::system::error_code&,
                         std::size_t) {
        auto* op = static_cast<ReadOp*>(base);
        Handler done = std::move(op->done_);
        const boost::system::error_code ec = op->ec_;
        const std::size_t n = op->bytes_transferred_;
        DeleteReactorOp(op);
        // No owner: the io context is going and destroys what it held.
        if (owner) std::move(done)(ec, n);
    }

    int fd_;
    boost::asio::mutable_buffer into_;
    Handler done_;
};

template <class Handler>
void ClientStream::StartRead(boost::asio::mutable_buffer into, Handler&& done) {
    auto* op = NewReactorOp<ReadOp<std::decay_t<Handler>>>(socket_.native_handle(), into, std::forward<Handler>(done));
    // An empty buffer reads nothing and waits for nothing, as Asio's read;
    // a closed socket has no registration, which the reactor fails itself.
    if (into.size() == 0) return reactor_->post_immediate_completion(op, false);
    reactor_->start_op(Reactor::read_op, socket_.native_handle(), ReactorData(), op, false, true);
}

}  // namespace http
