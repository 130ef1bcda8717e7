// Asio's own functions, compiled once here instead of inline in every file of
// the server that includes them (its TLS part and Beast's have units of their own).
#include <boost/asio/impl/src.hpp>
