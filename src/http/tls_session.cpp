#include <boost/beast/ssl.hpp>

#include "http/session_impl.hpp"

namespace http {

void StartTlsSession(const Router& router, const ServerOptions& options, WorkInFlight& inFlight, IoSocket&& socket,
                     boost::asio::ssl::context& tls) {
    using TlsStream = boost::beast::ssl_stream<session::TcpStream>;
    std::make_shared<session::Session<TlsStream>>(router, options, inFlight, std::move(socket), tls)->Run();
}

}  // namespace http
