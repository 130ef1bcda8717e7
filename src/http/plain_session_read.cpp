// The plain session's reads, compiled apart from the rest of it (see tls_session.cpp).
#include "http/session_read.hpp"
#include "http/plain_session.hpp"

namespace http::session {

template void Session<PlainSession>::ReadHeader();
template void Session<PlainSession>::OnHeader();
template void Session<PlainSession>::ReadBody();
template void Session<PlainSession>::ReadSome();
template void Session<PlainSession>::OnSome(beast::error_code, std::size_t);
template void Session<PlainSession>::SkipBody();

}  // namespace http::session
