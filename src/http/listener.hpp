#pragma once

// Asio types: included by the server's own files alone.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <optional>
#include <vector>

#include "http/router.hpp"
#include "http/server.hpp"

namespace http {

// The listening socket: accepts connections and hands them to the io
// contexts in turn, each to a session of its own.
class Listener {
public:
    Listener(const Router& router, const ServerOptions& options,
             const std::vector<std::unique_ptr<boost::asio::io_context>>& contexts);
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Loads the certificate and key (HTTPS), binds and listens; throws core::Error.
    void Listen();
    unsigned short Port() const;
    // Starts accepting; runs on the first io context.
    void Accept();
    // Stops accepting; call on the first io context.
    void Close();

private:
    const Router& router_;
    const ServerOptions& options_;
    const std::vector<std::unique_ptr<boost::asio::io_context>>& contexts_;
    std::size_t next_ = 0;
    std::optional<boost::asio::ssl::context> tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace http
