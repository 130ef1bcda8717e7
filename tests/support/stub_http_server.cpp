/*
 * Serves HTTP on a loopback socket from one thread that takes connections one after another:
 * accept, read head and body, run the hook, choose a reply, record the request, write, close. The
 * test's thread steers it through the hook, the fixed body, the scripted replies and the request
 * list, which share one mutex, and through two atomic flags. A request is recorded before its
 * answer is written, so a client that has its answer will find the request in the list.
 */
#include "support/stub_http_server.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace testsupport {

namespace {

// Reads until `done` says the text is whole, the peer stops or 2 s pass without data.
template <class Done>
void ReadUntil(int fd, std::string& text, Done done) {
    char buf[4096];
    while (!done()) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, 2000) <= 0) return;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        text.append(buf, static_cast<size_t>(n));
    }
}

// headEnd is the offset of the blank line that ends the head, or the size of the text when the
// head was not finished.
StubRequest Parse(const std::string& text, size_t headEnd) {
    StubRequest r;
    size_t eol = text.find("\r\n");
    r.line = text.substr(0, eol);
    size_t sp1 = r.line.find(' '), sp2 = r.line.rfind(' ');
    // In "POST /a HTTP/1.1" the spaces are at 4 and 7, so the path is the 2 characters from 5,
    // "/a". With fewer than two spaces the path stays empty.
    if (sp1 != std::string::npos && sp2 > sp1) r.path = r.line.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = eol == std::string::npos ? headEnd : eol + 2;
    while (pos < headEnd) {
        size_t end = text.find("\r\n", pos);
        // The last header's line end sits exactly at headEnd. An unfinished head has none, and its
        // last line then runs to the end of the text.
        if (end == std::string::npos || end > headEnd) end = headEnd;
        std::string field = text.substr(pos, end - pos);
        size_t colon = field.find(':');
        if (colon != std::string::npos) {
            size_t v = field.find_first_not_of(' ', colon + 1);
            r.headers.emplace_back(field.substr(0, colon), v == std::string::npos ? "" : field.substr(v));
        }
        pos = end + 2;
    }
    return r;
}

void WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // write may take only part of the data, so done carries the offset into the next round.
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string Response(const StubReply& reply) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Stub\r\nContent-Type: application/json\r\n" +
                       "Connection: close\r\n";
    if (!reply.chunked) return head + "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
    std::string out = head + "Transfer-Encoding: chunked\r\n\r\n";
    // A body of 1500 bytes becomes pieces of 1024 and 476 bytes under the size lines "400" and
    // "1dc" in hexadecimal. An empty body sends just the closing zero chunk.
    for (size_t at = 0; at < reply.body.size(); at += 1024) {
        std::string piece = reply.body.substr(at, 1024);
        char size[32];
        snprintf(size, sizeof size, "%zx\r\n", piece.size());
        out += size + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

}  // namespace

void StubHttpServer::OnRequest(std::function<void(const StubRequest&)> hook) {
    std::lock_guard g(lock_);
    hook_ = std::move(hook);
}

std::string StubRequest::Header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    }
    return "";
}

// Tells an absent header from one with an empty value, for both of which Header returns an empty
// string.
bool StubRequest::HasHeader(const std::string& name) const {
    for (const auto& h : headers) {
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
    }
    return false;
}

StubHttpServer::StubHttpServer(int port) {
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof addr;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 16) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("stub server cannot listen");
    }
    // getsockname has filled addr with the port actually bound, which is how the caller learns it
    // after asking for port 0.
    port_ = ntohs(addr.sin_port);
    // The thread starts last because Loop uses the listening socket at once.
    thread_ = std::thread([this] { Loop(); });
}

StubHttpServer::~StubHttpServer() {
    stop_ = true;
    // Loop must have ended before the listening socket is closed, since it polls that descriptor.
    // When idle it notices stop_ within 50 ms; a request in progress is finished first.
    thread_.join();
    close(listenFd_);
}

void StubHttpServer::Answer(std::string body) {
    std::lock_guard g(lock_);
    body_ = std::move(body);
}

void StubHttpServer::Script(const std::string& path, StubReply reply) {
    std::lock_guard g(lock_);
    script_[path].push_back(std::move(reply));
}

std::vector<std::string> StubHttpServer::RequestLines() {
    std::lock_guard g(lock_);
    std::vector<std::string> lines;
    for (const StubRequest& r : requests_) lines.push_back(r.line);
    return lines;
}

// Returns a copy, so the caller can walk it while the loop appends further requests.
std::vector<StubRequest> StubHttpServer::Requests() {
    std::lock_guard g(lock_);
    return requests_;
}

// The fixed body, the hook and the silent flag stay as they are.
void StubHttpServer::Clear() {
    std::lock_guard g(lock_);
    requests_.clear();
    script_.clear();
}

void StubHttpServer::Loop() {
    std::vector<int> held;  // silent connections stay open until the end
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        std::string text;
        ReadUntil(fd, text, [&] { return text.find("\r\n\r\n") != std::string::npos; });
        size_t headEnd = text.find("\r\n\r\n");
        if (headEnd == std::string::npos) headEnd = text.size();
        StubRequest request = Parse(text, headEnd);
        size_t length = 0;
        if (std::string n = request.Header("Content-Length"); !n.empty()) length = std::stoul(n);
        // With an unfinished head, headEnd + 4 lies past the text. The clamp keeps the unsigned
        // subtraction below from wrapping and substr from throwing.
        size_t bodyStart = std::min(text.size(), headEnd + 4);
        // The reads for the head may already have brought in part or all of the body, so only what
        // is still lacking is waited for.
        ReadUntil(fd, text, [&] { return text.size() - bodyStart >= length; });
        request.body = text.substr(bodyStart, length);
        std::function<void(const StubRequest&)> hook;
        {
            std::lock_guard g(lock_);
            // The hook is copied out and run without the lock, so it can itself call Answer,
            // Script or Requests without a deadlock.
            hook = hook_;
        }
        if (hook) hook(request);
        StubReply reply;
        {
            std::lock_guard g(lock_);
            reply.body = body_;
            // A scripted reply replaces the whole default, status included. This lookup must
            // precede the move of request below, which gives its path away.
            if (auto it = script_.find(request.path); it != script_.end() && !it->second.empty()) {
                reply = std::move(it->second.front());
                it->second.pop_front();
            }
            requests_.push_back(std::move(request));
        }
        // Checked after the bookkeeping: a silent server still records the request and uses up a
        // scripted reply.
        if (silent_) {
            held.push_back(fd);
            continue;
        }
        std::string response = Response(reply);
        if (reply.cutAfter != std::string::npos) {
            // Counts back from the end, where an unchunked body lies: a response of 110 bytes with
            // a body of 10 and cutAfter 4 is cut to 104, while Content-Length still says 10.
            response.resize(response.size() - reply.body.size() + std::min(reply.cutAfter, reply.body.size()));
        }
        WriteAll(fd, response);
        close(fd);
    }
    for (int fd : held) close(fd);
}

}  // namespace testsupport
