#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace http {

// The requests of one server that workers hold. A worker ends its request on
// the connection itself (it sends the answer and starts the next read, or
// waits a moment for the next request), so a server waits until none is left
// before its io contexts go.
class WorkInFlight {
public:
    void Enter() { held_.fetch_add(1, std::memory_order_relaxed); }
    void Leave() { held_.fetch_sub(1, std::memory_order_release); }

    // The server stops: no worker takes another request of a connection itself.
    void Close() { closing_.store(true, std::memory_order_relaxed); }
    bool Closing() const { return closing_.load(std::memory_order_relaxed); }

    // Only when the server ends: a short sleep between looks costs nothing on the way of requests.
    void WaitForNone() const {
        while (held_.load(std::memory_order_acquire) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::atomic<long> held_{0};
    std::atomic<bool> closing_{false};
};

}  // namespace http
