#include "http/tls_session.hpp"

#include "http/session_answer.hpp"

namespace http {

namespace session {

// The rest of the session; its handshake and close are compiled in
// tls_session_ends.cpp, its reads in tls_session_read.cpp and
// tls_session_skip.cpp and its writes in tls_session_write.cpp: over TLS each
// composed operation of the stream costs the compiler seconds, and all of
// them in one file made it the slowest of the build.
template class Session<TlsSession>;

}  // namespace session

void StartTlsSession(const Router& router, const ServerOptions& options, WorkInFlight& inFlight, IoSocket&& socket,
                     boost::asio::ssl::context& tls) {
    std::make_shared<session::TlsSession>(std::move(socket), tls)->Run({router, options, inFlight});
}

}  // namespace http
