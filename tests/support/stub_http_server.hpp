#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A one-thread HTTP peer on 127.0.0.1 that answers every request with a fixed
// response (or, when silent, never answers), and keeps the request lines it saw.
class StubHttpServer {
public:
    StubHttpServer();
    ~StubHttpServer();

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The body of the next answers (status 200, application/json).
    void Answer(std::string body);
    void Silent(bool silent) { silent_ = silent; }
    std::vector<std::string> RequestLines();

private:
    void Loop();
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::mutex lock_;
    std::string body_ = "{}";
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace testsupport
