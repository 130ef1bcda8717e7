#pragma once

// Asio types: included by the server's own files alone.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "http/router.hpp"
#include "http/server_options.hpp"
#include "http/work_in_flight.hpp"

namespace http {

// Each io thread runs an io_context of its own, so a connection's handlers
// never run on two threads at once: the context is the connection's strand
// (an implicit one), and no lock or timer queue is shared between io threads.
using IoExecutor = boost::asio::io_context::executor_type;
using IoSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, IoExecutor>;

// One connection for its whole life: requests read, run through the router
// and answered in turn, until the peer or a time-out ends it. The session
// keeps itself alive.
void StartSession(const Router& router, const ServerOptions& options, WorkInFlight& inFlight, IoSocket&& socket);
void StartTlsSession(const Router& router, const ServerOptions& options, WorkInFlight& inFlight, IoSocket&& socket,
                     boost::asio::ssl::context& tls);

}  // namespace http
