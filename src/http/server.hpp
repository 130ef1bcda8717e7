#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/router.hpp"
#include "http/server_options.hpp"

namespace http {

// HTTP/1.1 (or HTTPS) with keep-alive over Boost.Beast: io threads read,
// parse and write; every request runs through the router as a coroutine of
// its connection's io thread (a database wait yields the thread), or on the
// blocking pool for the routes bound so, and its reply is written back there.
class Server {
public:
    Server(const Router& router, ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Loads the certificate and key (HTTPS), binds and listens; throws core::Error.
    void Listen();
    unsigned short Port() const;
    // Serves on the io threads and the calling thread until Stop.
    void Serve();
    void Stop();
    // Stops accepting, lets the requests in flight be answered (each answer
    // closes its connection) and closes idle connections; then Stop. Near the
    // end `stopWaits` is called now and then, to stop what requests still wait
    // for (their statements on the database), so that they are answered with
    // that failure before their connections close. False when connections
    // were still open after `grace`.
    bool Shutdown(std::chrono::milliseconds grace, const std::function<void()>& stopWaits);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Raises the soft limit of open descriptors to the hard limit, so that every
// connection the system allows can be served; false when it cannot.
bool RaiseDescriptorLimit();

// Listen, then Serve; throws core::Error when it cannot listen.
void ListenAndServe(const Router& router, ServerOptions options);

}  // namespace http
