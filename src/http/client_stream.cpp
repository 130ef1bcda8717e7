#include "http/client_stream.hpp"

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

}  // namespace http
