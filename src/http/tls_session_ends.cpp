// The TLS session's handshake and close, compiled apart from the rest of it (see tls_session.cpp).
#include <algorithm>

#include "http/tls_session.hpp"

namespace http::session {

void TlsSession::Begin() {
    auto timeout = kHandshakeTimeout;
    if (Options().readTimeout.count() > 0) timeout = std::min(timeout, Options().readTimeout);
    Expire(timeout);
    stream_.async_handshake(net::ssl::stream_base::server, buffer_.data(),
                            beast::bind_front_handler(&TlsSession::OnHandshake, shared_from_this()));
}

void TlsSession::OnHandshake(beast::error_code ec, std::size_t used) {
    if (ec) return Fail(ec, "handshake");
    buffer_.consume(used);
    ReadHeader();
}

void TlsSession::Close() {
    Expire(kTlsCloseTimeout);
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) { self->CloseSocket(); });
}

}  // namespace http::session
