#pragma once

// The TLS connection: the session's template over an ssl_stream. Included by
// the TLS session's two files alone.

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>

#include "http/session_impl.hpp"

namespace http::session {

using TlsStream = beast::ssl_stream<ClientStream>;

// A connection over TLS: it begins with the handshake, and closes with the
// TLS close; a refused client is not lingered for (its bytes past the
// answer cannot be read without the handshake's state).
class TlsSession final : public Session<TlsSession>, public std::enable_shared_from_this<TlsSession> {
public:
    static constexpr bool kTls = true;

    TlsSession(IoSocket&& socket, net::ssl::context& tls) : stream_(std::move(socket), tls) {}

    TlsStream& stream() { return stream_; }

private:
    friend class Session<TlsSession>;

    void Begin();
    void OnHandshake(beast::error_code ec, std::size_t used);
    void Linger() { Close(); }
    void Close();

    TlsStream stream_;
};

}  // namespace http::session
