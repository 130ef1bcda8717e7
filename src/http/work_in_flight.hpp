#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace http {

// A connection that a stopping server asks to end once its request is answered.
class Drainable {
public:
    virtual ~Drainable() = default;
    // Any thread, under the registry's lock: the connection ends on its own
    // thread once nothing of a request is left on it.
    virtual void Drain() = 0;
};

// The requests of one server that the blocking pool holds, and its open
// connections. A pool thread hands its answer back to the connection's io
// context, so a server waits until none is left before its io contexts go.
class WorkInFlight {
public:
    void Enter() { held_.fetch_add(1, std::memory_order_relaxed); }
    void Leave() { held_.fetch_sub(1, std::memory_order_release); }

    // The server stops: every answer from now on closes its connection.
    void Close() { closing_.store(true, std::memory_order_relaxed); }
    bool Closing() const { return closing_.load(std::memory_order_relaxed); }

    // Only when the server ends: a short sleep between looks costs nothing on the way of requests.
    void WaitForNone() const {
        while (held_.load(std::memory_order_acquire) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Connections, from their start to their end (once per connection, never per request).
    void Opened(Drainable* c) {
        std::lock_guard guard(lock_);
        open_.insert(c);
    }
    void Ended(Drainable* c) {
        std::lock_guard guard(lock_);
        open_.erase(c);
    }
    // Asks every open connection to end after its request; the number still open.
    std::size_t DrainAll() {
        std::lock_guard guard(lock_);
        for (Drainable* c : open_) c->Drain();
        return open_.size();
    }
    std::size_t OpenConnections() {
        std::lock_guard guard(lock_);
        return open_.size();
    }

private:
    std::atomic<long> held_{0};
    std::atomic<bool> closing_{false};
    std::mutex lock_;
    std::unordered_set<Drainable*> open_;
};

}  // namespace http
