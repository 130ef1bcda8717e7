#pragma once

#include <functional>

#include <boost/asio/io_context.hpp>

#include "http/reactor_ops.hpp"

namespace http {

// A descriptor of our own (an epoll set) watched for reading by the io
// thread's reactor without a call into the kernel per watch.
//
// The reactor registers every descriptor once, edge-triggered, and notes
// each edge that comes while nobody waits. Asio's own async_wait ignores
// that note and re-arms the descriptor in the kernel (EPOLL_CTL_MOD) each
// time, so that a readiness that came before is reported again. A watch here
// instead completes at once when an edge came since the last one it took,
// and otherwise waits for the next edge with no call at all; each edge it
// takes clears the note. The owner must drain the descriptor after each
// completion (read until it would block), as edge-triggered readiness wants.
class EdgeWatch {
public:
    using Handler = std::function<void(bool ok)>;

    // `fd` stays the caller's: never closed here.
    EdgeWatch(boost::asio::io_context& io, int fd);
    ~EdgeWatch();
    EdgeWatch(const EdgeWatch&) = delete;
    EdgeWatch& operator=(const EdgeWatch&) = delete;

    // False when the reactor could not take the descriptor.
    bool Registered() const { return data_ != nullptr; }
    // On the io thread; `done` runs there once (false: the reactor went, or
    // the watch was ended). One watch at a time.
    void Watch(Handler done);
    // Ends the registration; a pending watch completes with false.
    void Close();

private:
    class Op;

    Reactor& reactor_;
    int fd_;
    Reactor::per_descriptor_data data_ = nullptr;
};

}  // namespace http
