#include "support/stub_http_server.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

StubHttpServer::StubHttpServer() {
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 16) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("stub server cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Loop(); });
}

StubHttpServer::~StubHttpServer() {
    stop_ = true;
    thread_.join();
    close(listenFd_);
}

void StubHttpServer::Answer(std::string body) {
    std::lock_guard g(lock_);
    body_ = std::move(body);
}

std::vector<std::string> StubHttpServer::RequestLines() {
    std::lock_guard g(lock_);
    return lines_;
}

void StubHttpServer::Loop() {
    std::vector<int> held;  // silent connections stay open until the end
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 2000) <= 0) break;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        std::string body;
        {
            std::lock_guard g(lock_);
            lines_.push_back(request.substr(0, request.find("\r\n")));
            body = body_;
        }
        if (silent_) {
            held.push_back(fd);
            continue;
        }
        std::string response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                               "Content-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
        [[maybe_unused]] auto w = write(fd, response.data(), response.size());
        close(fd);
    }
    for (int fd : held) close(fd);
}

}  // namespace testsupport
