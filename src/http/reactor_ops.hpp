#pragma once

// What an operation of our own on the io thread's reactor needs: the
// reactor (Asio's, pinned to its version by these internals) and memory for
// the operations that the thread recycles, as Asio's own operations use.

#include <new>
#include <utility>

// Before the reactor, whose inline code uses it.
#include <boost/asio/detail/scheduler.hpp>

#include <boost/asio/detail/reactor.hpp>
#include <boost/asio/detail/reactor_op.hpp>
#include <boost/asio/detail/recycling_allocator.hpp>

namespace http {

using Reactor = boost::asio::detail::reactor;

template <class Op, class... Args>
Op* NewReactorOp(Args&&... args) {
    boost::asio::detail::recycling_allocator<Op> memory;
    Op* op = memory.allocate(1);
    try {
        return ::new (static_cast<void*>(op)) Op(std::forward<Args>(args)...);
    } catch (...) {
        memory.deallocate(op, 1);
        throw;
    }
}

template <class Op>
void DeleteReactorOp(Op* op) {
    op->~Op();
    boost::asio::detail::recycling_allocator<Op>().deallocate(op, 1);
}

}  // namespace http
