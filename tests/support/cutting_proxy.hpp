#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A TCP proxy on 127.0.0.1 in front of a server (the test database) that
// passes everything until it is told to cut: then the first connection on
// which the client sends `marker` (after it sent `after`, when given) is cut
// once the server begins its answer, and that answer is never passed on: the
// client loses its connection after the server did the work. Once.
class CuttingProxy {
public:
    CuttingProxy(const std::string& host, unsigned port);
    ~CuttingProxy();
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    int Port() const { return port_; }
    // "127.0.0.1:port", the form of the database setting Host.
    std::string HostSetting() const { return "127.0.0.1:" + std::to_string(port_); }
    // Cuts the next connection that sends `marker` (after `after`), as above.
    void CutOnce(std::string marker, std::string after = {});
    // Whether the cut has happened.
    bool Cut() const { return cut_; }

private:
    void Accept();
    void Pass(int client);

    std::string host_;
    unsigned upstreamPort_;
    std::mutex markerMutex_;
    std::string marker_;  // empty: nothing to cut
    std::string after_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> claimed_{false};  // a connection has sent the marker
    std::atomic<bool> cut_{false};
    std::mutex mutex_;
    std::vector<std::thread> links_;
    std::thread acceptor_;  // last: it starts once everything above is there
};

}  // namespace testsupport
