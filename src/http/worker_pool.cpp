#include "http/worker_pool.hpp"

namespace http {

WorkerPool::WorkerPool(std::size_t threads) {
    threads_.reserve(threads);
    try {
        for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
    } catch (...) {
        // A thread that cannot be made: stop the ones already running before the
        // error leaves, or their destructors would end the process.
        Stop();
        throw;
    }
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() noexcept {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
}

void WorkerPool::Post(std::function<void()> task) {
    {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void WorkerPool::Loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock wait(lock_);
            ready_.wait(wait, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

WorkerPool& WorkerPool::Shared() {
    // Never destroyed: requests may still be finishing while the process exits.
    static WorkerPool* pool = new WorkerPool(kWorkerThreads);
    return *pool;
}

}  // namespace http
