#pragma once

#include <memory>
#include <thread>

#include "http/router.hpp"
#include "http/server.hpp"

namespace testsupport {

// A server of the library in this test process on a free loopback port,
// for routers that the tests build themselves.
class InProcessServer {
public:
    explicit InProcessServer(std::unique_ptr<http::Router> router, http::ServerOptions options = {});
    ~InProcessServer();
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    unsigned short Port() const { return port_; }

private:
    std::unique_ptr<http::Router> router_;
    std::unique_ptr<http::Server> server_;
    std::thread thread_;
    unsigned short port_ = 0;
};

}  // namespace testsupport
