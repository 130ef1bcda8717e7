/*
 * Runs an HTTP server on a thread of its own for the object's lifetime: the constructor listens
 * and reads the port before that thread starts serving, and the destructor stops the server before
 * it joins.
 */
#include "support/inprocess_server.hpp"

namespace testsupport {

InProcessServer::InProcessServer(std::unique_ptr<http::Router> router, http::ServerOptions options)
    : router_(std::move(router)) {
    if (options.host.empty()) options.host = "127.0.0.1";
    if (options.ioThreads == 0) options.ioThreads = 2;
    server_ = std::make_unique<http::Server>(*router_, std::move(options));
    server_->Listen();
    port_ = server_->Port();
    thread_ = std::thread([this] { server_->Serve(); });
}

InProcessServer::~InProcessServer() {
    server_->Stop();
    thread_.join();
}

}  // namespace testsupport
