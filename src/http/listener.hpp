#pragma once

// Asio types: included by the server's own files alone.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "http/router.hpp"
#include "http/session.hpp"
#include "http/server_options.hpp"
#include "http/work_in_flight.hpp"

namespace http {

// The listening socket: accepts connections and hands them to the io
// contexts in turn, each to a session of its own. When the process or the
// system runs out of descriptors (or of memory for a socket), it waits a
// moment before the next accept instead of failing the same one again at once.
inline constexpr std::chrono::milliseconds kAcceptBackoff{100};

// Whether an accept that failed with `ec` should wait kAcceptBackoff first.
bool AcceptNeedsBackoff(const boost::system::error_code& ec);
// The most connections taken at once from those waiting in the listen queue.
inline constexpr int kAcceptBatch = 64;

class Listener {
public:
    Listener(const Router& router, const ServerOptions& options,
             const std::vector<std::unique_ptr<boost::asio::io_context>>& contexts, WorkInFlight& inFlight);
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
    // Throws core::Error naming the file that cannot be used.
    void LoadCertificate();
    void AcceptLater();
    // Starts a session on the connection; false when it could not be set up.
    bool Hand(IoSocket&& socket);
    // Takes the connections already waiting, up to kAcceptBatch; false when
    // the next accept should wait kAcceptBackoff.
    bool AcceptWaiting();

    const Router& router_;
    const ServerOptions& options_;
    WorkInFlight& inFlight_;
    const std::vector<std::unique_ptr<boost::asio::io_context>>& contexts_;
    std::size_t next_ = 0;
    std::optional<boost::asio::ssl::context> tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer backoff_;
};

}  // namespace http
