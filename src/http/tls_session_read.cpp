// The TLS session's reads, compiled apart from the rest of it (see tls_session.cpp);
// the read past a refused body is in tls_session_skip.cpp.
#include "http/session_read.hpp"
#include "http/tls_session.hpp"

namespace http::session {

template void Session<TlsSession>::ReadHeader();
template void Session<TlsSession>::OnHeader();
template void Session<TlsSession>::ReadBody();
template void Session<TlsSession>::ReadSome();
template void Session<TlsSession>::OnSome(beast::error_code, std::size_t);

}  // namespace http::session
