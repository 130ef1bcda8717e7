/*
 * Sends HTTP/1.1 requests over blocking sockets and takes the answers apart, one exchange at a
 * time. Request writes the text and hands it to Raw, which reuses or opens the connection, sends,
 * reads up to the end of the headers and then fetches the body. The open socket and its TLS
 * session are kept between calls, and a missing answer shows as status 0. The free functions build
 * token headers or make exchanges on connections of their own.
 */
#include "support/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "auth/token.hpp"

namespace testsupport {

namespace {

// Limits a single wait for data, not a whole answer: each further read may wait this long again.
constexpr int kTimeoutMs = 15000;

std::string Lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string HttpResponse::Header(const std::string& name) const {
    for (const auto& h : headers) {
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
    }
    return {};
}

bool HttpResponse::HasHeader(const std::string& name) const {
    for (const auto& h : headers) {
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
    }
    return false;
}

HttpClient::HttpClient(unsigned short port, bool tls, std::string host) : port_(port), tls_(tls), host_(std::move(host)) {}

// Disconnect leaves the TLS context alone because later connections use it again, so it is freed
// here.
HttpClient::~HttpClient() {
    Disconnect();
    if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

// Expects no open connection, since fd_ is overwritten. Each failure leaves fd_ negative, which
// Raw relies on to tell whether a connection exists.
bool HttpClient::Connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    ::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Disconnect();
        return false;
    }
    // Without TCP_NODELAY a small write could be held back until earlier data is acknowledged.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (tls_) {
        if (!ctx_) {
            SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
            SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
            ctx_ = ctx;
        }
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
        SSL_set_fd(ssl, fd_);
        ssl_ = ssl;
        if (SSL_connect(ssl) != 1) {
            Disconnect();
            return false;
        }
    }
    return true;
}

// May be called with nothing open. The TLS session goes first because it still refers to the
// socket, and fd_ = -1 makes the next Raw connect anew.
void HttpClient::Disconnect() {
    if (ssl_) {
        SSL_free(static_cast<SSL*>(ssl_));
        ssl_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool HttpClient::SendAll(const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        long n;
        if (ssl_) {
            n = SSL_write(static_cast<SSL*>(ssl_), data.data() + done, static_cast<int>(data.size() - done));
        } else {
            n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        }
        if (n <= 0) {
            // errno describes the failure only for the plain send, so an interrupted call is
            // repeated there and not for TLS.
            if (!ssl_ && n < 0 && errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Gives the number of bytes read, or zero or less for a closed connection, an error or a timeout;
// callers treat these alike.
long HttpClient::Recv(char* buf, unsigned long size) {
    // Bytes already decrypted no longer show on the socket, so polling for them could wait out the
    // whole timeout.
    if (ssl_ && SSL_pending(static_cast<SSL*>(ssl_)) > 0) {
        return SSL_read(static_cast<SSL*>(ssl_), buf, static_cast<int>(size));
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kTimeoutMs) <= 0) return -1;
    if (ssl_) {
        int n = SSL_read(static_cast<SSL*>(ssl_), buf, static_cast<int>(size));
        return n > 0 ? n : 0;
    }
    return ::recv(fd_, buf, size, 0);
}

// Headers go out as given and in order. A Host or length header from the caller replaces the
// default one, even when its value is wrong, so tests can send mismatches.
HttpResponse HttpClient::Request(const std::string& method, const std::string& target, const Headers& headers,
                                 const std::string& body) {
    std::string text = method + " " + target + " HTTP/1.1\r\n";
    bool hasHost = false;
    bool hasLength = false;
    for (const auto& [k, v] : headers) {
        if (Lower(k) == "host") hasHost = true;
        if (Lower(k) == "content-length" || Lower(k) == "transfer-encoding") hasLength = true;
    }
    if (!hasHost) text += "Host: " + host_ + ":" + std::to_string(port_) + "\r\n";
    for (const auto& [k, v] : headers) text += k + ": " + v + "\r\n";
    // A POST with an empty body still says "Content-Length: 0"; a GET without a body says nothing.
    if (!hasLength && (!body.empty() || method == "POST")) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n";
    text += body;
    return Raw(text, method == "HEAD");
}

HttpResponse HttpClient::Raw(const std::string& requestText, bool head) {
    HttpResponse res;
    // A socket still open at this point was left by an earlier request, and only then is a failed
    // exchange repeated.
    reused_ = fd_ >= 0;
    if (fd_ < 0 && !Connect()) return res;
    if (!SendAll(requestText) && reused_) {
        // The server closed the idle connection: once more on a new one.
        Disconnect();
        reused_ = false;
        if (!Connect() || !SendAll(requestText)) {
            // The server may still have answered before it stopped reading.
        }
    }
    std::string in;
    char buf[65536];
    std::size_t headerEnd = std::string::npos;
    while (headerEnd == std::string::npos) {
        long n = Recv(buf, sizeof buf);
        if (n <= 0) {
            Disconnect();
            // Repeated only if no byte arrived, as part of an answer shows that the server took
            // the request. Clearing reused_ keeps this to a single retry.
            if (in.empty() && reused_) {
                // A kept connection that the server had closed: once more on a new one.
                reused_ = false;
                if (Connect()) {
                    SendAll(requestText);
                    continue;
                }
            }
            return res;
        }
        in.append(buf, static_cast<std::size_t>(n));
        // Searches all that has arrived, because the blank line may be split between two reads.
        headerEnd = in.find("\r\n\r\n");
    }
    // An interim answer (100 Continue) comes before the real one.
    if (in.compare(9, 1, "1") == 0) {
        in.erase(0, headerEnd + 4);
        headerEnd = in.find("\r\n\r\n");
        while (headerEnd == std::string::npos) {
            long n = Recv(buf, sizeof buf);
            if (n <= 0) {
                Disconnect();
                return res;
            }
            in.append(buf, static_cast<std::size_t>(n));
            headerEnd = in.find("\r\n\r\n");
        }
    }
    std::string head_ = in.substr(0, headerEnd);
    // The last read may have brought the start of the body along with the headers.
    std::string rest = in.substr(headerEnd + 4);
    std::size_t lineEnd = head_.find("\r\n");
    std::string statusLine = head_.substr(0, lineEnd);
    auto sp = statusLine.find(' ');
    // atoi stops at the first non-digit: "HTTP/1.1 404 Not Found" gives 404.
    res.status = sp == std::string::npos ? 0 : std::atoi(statusLine.c_str() + sp + 1);
    std::size_t pos = lineEnd == std::string::npos ? head_.size() : lineEnd + 2;
    while (pos < head_.size()) {
        std::size_t end = head_.find("\r\n", pos);
        // The last header has lost its line end in the cut above; `pos` then passes the size and
        // the loop ends.
        if (end == std::string::npos) end = head_.size();
        std::string line = head_.substr(pos, end - pos);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            auto b = value.find_first_not_of(' ');
            res.headers.emplace_back(line.substr(0, colon), b == std::string::npos ? "" : value.substr(b));
        }
        pos = end + 2;
    }
    bool close = Lower(res.Header("Connection")) == "close";
    // These answers have no body even if they carry a Content-Length, as one to HEAD may; reading
    // on would wait for bytes that never come.
    if (head || res.status == 204 || res.status == 304 || (res.status >= 100 && res.status < 200)) {
        if (close) Disconnect();
        return res;
    }
    if (res.HasHeader("Content-Length")) {
        std::size_t want = std::stoul(res.Header("Content-Length"));
        while (rest.size() < want) {
            long n = Recv(buf, sizeof buf);
            // A body that ends early is returned as far as it came, with the status kept.
            if (n <= 0) break;
            rest.append(buf, static_cast<std::size_t>(n));
        }
        res.body = rest.substr(0, want);
    } else {
        // Without a length the body ends when the server closes or falls silent, so the connection
        // cannot serve another request.
        for (;;) {
            long n = Recv(buf, sizeof buf);
            if (n <= 0) break;
            rest.append(buf, static_cast<std::size_t>(n));
        }
        res.body = rest;
        close = true;
    }
    if (close) Disconnect();
    return res;
}

// Returns an empty string if the connection fails or the single send does not take all the bytes.
// Reading ends when the server closes or stays silent for the timeout.
std::string WireExchange(unsigned short port, const std::string& requests) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(requests.size())) {
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, kTimeoutMs) > 0) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // The date changes from run to run and would spoil comparisons with a fixed text.
    return std::regex_replace(got, std::regex("\r\nDate: [^\r]*\r\n"), "\r\nDate: *\r\n");
}

// Only the connection is tried; it is closed again without sending a byte.
bool PortOpen(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// The token is generated at each call with the current time.
Headers TokenOnly(const std::string& user) {
    return {{"token", auth::GenerateToken(user, "test-secret", std::time(nullptr))}};
}

Headers TypeAndToken(const std::string& type, const std::string& user) {
    Headers h = {{"Content-Type", type}};
    if (!user.empty()) h.push_back(TokenOnly(user).front());
    return h;
}

HttpResponse PostWithToken(unsigned short port, const std::string& path, const std::string& body,
                           const std::string& user) {
    // Lives for this one request; its destructor closes the connection if the server kept it open.
    HttpClient client(port);
    return client.Request("POST", path, TokenOnly(user), body);
}

}  // namespace testsupport
