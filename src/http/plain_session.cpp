#include "http/session_impl.hpp"

namespace http {

namespace session {

std::string PeerAddress(const IoSocket& socket) {
    beast::error_code ec;
    auto ep = socket.remote_endpoint(ec);
    if (ec) return {};
    auto addr = ep.address();
    if (addr.is_v6() && addr.to_v6().is_v4_mapped()) return addr.to_v6().to_v4().to_string();
    return addr.to_string();
}

}  // namespace session

void StartSession(const Router& router, const ServerOptions& options, WorkInFlight& inFlight, IoSocket&& socket) {
    std::make_shared<session::Session<session::TcpStream>>(router, options, inFlight, std::move(socket))->Run();
}

}  // namespace http
