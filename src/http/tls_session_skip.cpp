// The TLS session's read past a refused body, apart from its other reads
// (see tls_session.cpp): a second chain of reads over TLS, seconds of its own.
#include "http/session_read.hpp"
#include "http/tls_session.hpp"

namespace http::session {

// Instantiated in tls_session_read.cpp, not again here.
extern template void Session<TlsSession>::ReadHeader();

template void Session<TlsSession>::SkipBody();

}  // namespace http::session
