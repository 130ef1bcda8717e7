/*
 * Relays TCP connections between local clients and an upstream server, one thread per connection,
 * and drops one of them when the server answers a marked request. The accepting thread, started by
 * the constructor, gives each client socket to a thread of its own, which opens the upstream
 * socket and copies bytes both ways. The texts to look for are shared under a mutex; two atomic
 * flags tell that a connection has claimed the cut and that the cut was made.
 */
#include "support/cutting_proxy.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace testsupport {

namespace {

// Gives a connected socket that the caller must close, or -1. Only the first address found for the
// host is tried.
int Connect(const std::string& host, unsigned port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    return fd;
}

// send may take only part of the data, so the rest is offered again. MSG_NOSIGNAL makes a closed
// peer an error here instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

CuttingProxy::CuttingProxy(const std::string& host, unsigned port) : host_(host), upstreamPort_(port) {
    if (::pipe(stopPipe_) != 0) throw std::runtime_error("pipe failed");
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the kernel picks a free one; getsockname then writes it back into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("the proxy cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

CuttingProxy::~CuttingProxy() {
    // Every thread polls the pipe too: closing its write end wakes them all.
    ::close(stopPipe_[1]);
    // Joined before the links: only this thread adds to links_, so afterwards the vector can be
    // walked without its mutex.
    acceptor_.join();
    for (auto& link : links_) link.join();
    ::close(stopPipe_[0]);
    ::close(listener_);
}

// Clearing both flags arms the proxy again after an earlier cut. Connections already open count
// too, since Pass looks at the texts after each read from its client.
void CuttingProxy::CutOnce(std::string marker, std::string after) {
    std::lock_guard lock(markerMutex_);
    marker_ = std::move(marker);
    after_ = std::move(after);
    claimed_ = false;
    cut_ = false;
}

void CuttingProxy::Accept() {
    for (;;) {
        pollfd fds[] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // A closed write end arrives as POLLHUP, which poll reports though only POLLIN was asked
        // for; hence the test for any event.
        if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
        int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        links_.emplace_back([this, client] { Pass(client); });
    }
}

// Owns `client` and closes it however the loop ends. When the upstream cannot be reached, the loop
// is skipped and the client just sees its connection close.
void CuttingProxy::Pass(int client) {
    int server = Connect(host_, upstreamPort_);
    bool cutting = false;  // this connection sent the marker: the server's next bytes end it
    bool afterSeen = false;
    std::string sent;  // what the client sent since the last text was found, where the next is looked for
    char buffer[65536];
    while (server >= 0) {
        pollfd fds[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0 || fds[2].revents != 0) break;
        if (fds[0].revents != 0) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            // Forwarded before it is searched, so the server gets the marked request and can act
            // on it.
            if (n <= 0 || !SendAll(server, buffer, static_cast<std::size_t>(n))) break;
            if (!cutting && !claimed_) {
                sent.append(buffer, static_cast<std::size_t>(n));
                std::lock_guard lock(markerMutex_);
                if (!afterSeen && !after_.empty()) {
                    const auto at = sent.find(after_);
                    if (at != std::string::npos) {
                        afterSeen = true;
                        // The marker counts only behind `after`: with after "BEGIN" and marker
                        // "COMMIT", "COMMIT;BEGIN;COMMIT" is cut down to ";COMMIT", and the second
                        // one matches.
                        sent.erase(0, at + after_.size());
                    }
                }
                // The exchange comes last, so only a connection that found the marker claims the
                // cut. It returns the former value, so of two connections arriving together just
                // one gets false.
                if ((afterSeen || after_.empty()) && !marker_.empty() && sent.find(marker_) != std::string::npos &&
                    !claimed_.exchange(true)) {
                    cutting = true;
                }
                // Enough is kept for a text split between two reads.
                const std::size_t keep = std::max(marker_.size(), after_.size());
                if (sent.size() > keep) sent.erase(0, sent.size() - keep);
            }
        }
        if (fds[1].revents != 0) {
            ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            if (cutting) {
                // Set before the client socket is closed, so a client that notices the loss
                // already finds Cut() true.
                cut_ = true;
                break;
            }
            if (!SendAll(client, buffer, static_cast<std::size_t>(n))) break;
        }
    }
    if (server >= 0) ::close(server);
    ::close(client);
}

}  // namespace testsupport
