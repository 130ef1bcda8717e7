// Asio's and Beast's own functions, compiled once here instead of inline in
// every file of the server that includes them.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
