#include "http/client_stream.hpp"

#include <sys/uio.h>

#include <array>

namespace http {

namespace {

// The socket's own state, which Asio keeps for its derived classes: the
// reactor's registration is what a read of ours waits on.
struct SocketAccess : IoSocket {
    static auto& Implementation(IoSocket& socket) { return (socket.*(&SocketAccess::impl_)).get_implementation(); }
};

}  // namespace

ClientStream::ClientStream(IoSocket&& socket)
    : socket_(std::move(socket)), reactor_(&boost::asio::use_service<Reactor>(socket_.get_executor().context())) {}

Reactor::per_descriptor_data& ClientStream::ReactorData() {
    return SocketAccess::Implementation(socket_).reactor_data_;
}

std::size_t ClientStream::SendNow(std::span<const boost::asio::const_buffer> buffers, boost::system::error_code& ec) {
    constexpr std::size_t kMostPieces = 8;
    std::array<iovec, kMostPieces> pieces{};
    std::size_t n = 0;
    for (const auto& b : buffers) {
        if (b.size() == 0) continue;
        if (n == kMostPieces) break;  // the rest goes with the next send
        pieces[n++] = iovec{const_cast<void*>(b.data()), b.size()};
    }
    if (n == 0) return 0;
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = n;
    for (;;) {
        const ssize_t sent = ::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<std::size_t>(sent);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) ec.assign(errno, boost::asio::error::get_system_category());
        return 0;
    }
}

}  // namespace http
