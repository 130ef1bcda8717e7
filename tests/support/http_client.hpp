#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    int status = 0;  // 0: no answer (connection refused, reset or closed)
    Headers headers;
    std::string body;

    // First value of a header, name in any case; empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

// A small HTTP/1.1 client over loopback (plain or TLS without verification)
// that sends the target byte for byte, so tests can send what a browser would not.
class HttpClient {
public:
    explicit HttpClient(unsigned short port, bool tls = false, std::string host = "127.0.0.1");
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // One request; the connection is kept for the next one when the server keeps it.
    HttpResponse Request(const std::string& method, const std::string& target, const Headers& headers = {},
                         const std::string& body = "");
    // A request already written out; `head` says the answer has no body.
    HttpResponse Raw(const std::string& requestText, bool head = false);
    // True when the last answer came on the same connection as the one before it.
    bool ReusedConnection() const { return reused_; }

private:
    bool Connect();
    void Disconnect();
    bool SendAll(const std::string& data);
    long Recv(char* buf, unsigned long size);

    unsigned short port_;
    bool tls_;
    std::string host_;
    int fd_ = -1;
    void* ctx_ = nullptr;  // SSL_CTX
    void* ssl_ = nullptr;  // SSL
    bool reused_ = false;
};

// A token header of `user`, signed with the test settings' key.
Headers TokenOnly(const std::string& user = "ann");
// A Content-Type of `type` and a token of `user` (no token when `user` is empty).
Headers TypeAndToken(const std::string& type = "application/json", const std::string& user = "ann");

// A POST on a fresh connection with a valid token of `user` (the test settings' key).
HttpResponse PostWithToken(unsigned short port, const std::string& path, const std::string& body,
                           const std::string& user = "ann");

// Everything the server on 127.0.0.1:port sends for `requests` (written at
// once; the last one should close the connection), read to the end, with
// every Date value replaced by "*": the bytes on the wire, for exact checks.
std::string WireExchange(unsigned short port, const std::string& requests);

// Whether something accepts TCP connections on 127.0.0.1:port.
bool PortOpen(unsigned short port);

}  // namespace testsupport
