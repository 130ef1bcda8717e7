#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <boost/asio/io_context.hpp>
#include "http/edge_watch.hpp"
#include "http/session.hpp"

namespace http {

// The database sockets that the coroutines of one io thread wait on, in an
// epoll set of their own that the thread's reactor watches as one
// descriptor (with no call per watch: EdgeWatch); the sockets that became
// ready together are taken in one call.
//
// A socket that a connection holds (it has a holder number) stays registered,
// edge-triggered, from its first wait on this thread until it closes or a
// wait on another io thread takes it there: a wait then costs no call into
// the kernel, and a readiness that came between waits is kept for the next.
// Any other socket (one that connects) is armed for each wait once
// (EPOLLONESHOT). The kernel keys a set by the open file, so a socket
// closed anywhere leaves nothing behind that a later socket of the same
// number could meet; the holder numbers tell the two apart here.
//
// The clients' connections of the thread are watched here too while a
// request runs, for their going alone (the peer's end, an error): each is
// registered once, for that only, so that neither a watch nor the bytes of
// the next request cost a call into the kernel.
class DbSockets final : public boost::asio::execution_context::service {
public:
    static inline boost::asio::execution_context::id id;
    using Ready = std::function<void(short revents)>;

    explicit DbSockets(boost::asio::execution_context& owner);

    // On the io thread: `ready` runs there once `fd` is ready for `events`
    // (as poll() takes them); `holder` as core::Waiter::WaitHeldSocket has
    // it. False when the socket cannot be watched.
    bool Arm(int fd, std::uint64_t holder, short events, Ready ready);
    // The wait on `fd` is over without it (a time-out): a later readiness is dropped.
    void Disarm(int fd) { waiting_.erase(fd); }
    // `fd`, held by `holder`, is registered here and nothing came on it
    // since its last wait (no byte, no end).
    bool Quiet(int fd, std::uint64_t holder) const;
    // This set's place among the process's sets (-1: none).
    int Index() const { return index_; }

    // A number for a client's connection of this thread, never used again here.
    std::uint64_t NewPeer() { return ++lastPeer_; }
    // On the io thread: `ended` runs there once the client of connection
    // `peer` on `fd` ended its side or its socket failed (at once when it
    // did so already). False when it cannot be watched.
    bool WatchPeer(int fd, std::uint64_t peer, std::function<void()> ended);
    void EndPeerWatch(int fd);

private:
    struct Waiting {
        short events;
        Ready ready;
    };

    void shutdown() override;
    void Watch();
    void TakeReady();
    // `fd`, held by `holder`, registered here for good; false when it cannot be.
    bool Register(int fd, std::uint64_t holder);

    std::unordered_map<int, Waiting> waiting_;
    // What the held sockets registered here reported while nobody waited.
    std::unordered_map<int, short> readySince_;
    // Held sockets registered here whose peer ended its side (it stays so).
    std::unordered_set<int> ended_;
    struct Peer {
        std::uint64_t peer = 0;
        bool gone = false;
        std::function<void()> ended;
    };
    std::unordered_map<int, Peer> peers_;
    std::uint64_t lastPeer_ = 0;
    IoExecutor ex_;
    int set_ = -1;  // the epoll set; -1 when it could not be made
    std::optional<EdgeWatch> watch_;
    int index_ = -1;                 // this set's place among the process's sets
    bool watching_ = false;
};

}  // namespace http
