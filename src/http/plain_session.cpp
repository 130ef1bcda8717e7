/*
 * Runs a connection without TLS: StartSession hands the socket to a shared session, which ends
 * either by closing at once or by draining the client's bytes first.
 */
#include "http/plain_session.hpp"

#include "http/session_answer.hpp"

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

void PlainSession::Linger() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    // Set once for the whole drain: DrainOnce does not renew it.
    Expire(kLingerTimeout);
    DrainOnce();
}

void PlainSession::DrainOnce() {
    drain_.resize(kDrainPieceBytes);
    // The captured pointer keeps the session alive until the read completes; end of stream also
    // arrives as an error.
    stream_.async_read_some(net::buffer(drain_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->Close();
        self->DrainOnce();
    });
}

void PlainSession::Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    CloseSocket();
}

// The rest of the session; its reads and its writes are compiled in files of
// their own (see tls_session.cpp).
template class Session<PlainSession>;

}  // namespace session

void StartSession(const Router& router, const ServerOptions& options, WorkInFlight& inFlight, IoSocket&& socket) {
    std::make_shared<session::PlainSession>(std::move(socket))->Run({router, options, inFlight});
}

}  // namespace http
