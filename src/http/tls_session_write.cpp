// The TLS session's writes, compiled apart from the rest of it (see tls_session.cpp).
#include "http/session_write.hpp"
#include "http/tls_session.hpp"

namespace http::session {

template void Session<TlsSession>::WriteContinue();
template void Session<TlsSession>::Write();
template void Session<TlsSession>::WriteOut();
template void Session<TlsSession>::OnWrite(beast::error_code, std::size_t);

}  // namespace http::session
