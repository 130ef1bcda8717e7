#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// One request as the stub read it (the body by its Content-Length).
struct StubRequest {
    std::string line;  // "POST /path HTTP/1.1"
    std::string path;  // the target as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // First value of a header, name in any case; empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

// One scripted answer.
struct StubReply {
    int status = 200;
    std::string body;
    bool chunked = false;  // sent in chunks of 1 KiB, without a Content-Length
    // When set (with a Content-Length), the connection closes after this many
    // bytes of the body, its whole length announced: a reply broken off mid-way.
    std::size_t cutAfter = std::string::npos;
};

// A one-thread HTTP peer on 127.0.0.1 that answers every request with a fixed
// response (or, when silent, never answers), or with the answers scripted for
// its path, and keeps the requests it saw.
class StubHttpServer {
public:
    // On `port`, or on a free one when 0.
    explicit StubHttpServer(int port = 0);
    ~StubHttpServer();

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The body of the next answers (status 200, application/json).
    void Answer(std::string body);
    // Answers for requests to `path`, one each in turn; when they are used up
    // the fixed answer again.
    void Script(const std::string& path, StubReply reply);
    void Silent(bool silent) { silent_ = silent; }
    // Runs on the stub's thread for each request, before it is answered.
    void OnRequest(std::function<void(const StubRequest&)> hook);
    std::vector<std::string> RequestLines();
    std::vector<StubRequest> Requests();
    // Forgets the requests seen and the answers scripted.
    void Clear();

private:
    void Loop();
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::mutex lock_;
    std::string body_ = "{}";
    std::map<std::string, std::deque<StubReply>> script_;
    std::vector<StubRequest> requests_;
    std::function<void(const StubRequest&)> hook_;
    std::thread thread_;
};

}  // namespace testsupport
