// The plain session's writes, compiled apart from the rest of it (see tls_session.cpp).
#include "http/session_write.hpp"
#include "http/plain_session.hpp"

namespace http::session {

template void Session<PlainSession>::WriteContinue();
template void Session<PlainSession>::Write();
template void Session<PlainSession>::WriteOut();
template void Session<PlainSession>::OnWrite(beast::error_code, std::size_t);

}  // namespace http::session
