#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "http/wake_flag.hpp"

namespace http {

// Handlers block on MySQL, so they run here and never on an io thread.
inline constexpr std::size_t kWorkerThreads = 256;

class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Post(std::function<void()> task);

    // Some worker waits for a task: one that keeps a connection a moment
    // longer takes nobody's place.
    bool HasIdleWorker() const { return idle_.load(std::memory_order_relaxed) > 0; }

    // The pool every server of the process hands its requests to; started on first use.
    static WorkerPool& Shared();

private:
    // A worker waiting for a task: it is handed its task and woken on its
    // own (an empty task: the pool stops).
    struct Waiter {
        std::function<void()> task;
        WakeFlag wake;
    };

    void Loop();
    void Stop() noexcept;

    std::mutex lock_;
    std::deque<std::function<void()>> tasks_;  // only while no worker waits
    // The waiting workers, the one that waited least on top: it takes the next
    // task, so the few workers a steady load needs stay the ones that run,
    // with their caches and memory warm, and the others sleep.
    std::vector<Waiter*> waiting_;
    std::atomic<std::size_t> idle_{0};  // waiting_.size(), for a look without the lock
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace http
