// Asio's TLS functions, compiled once here instead of inline in every file of
// the server that includes them.
#include <boost/asio/ssl/impl/src.hpp>
