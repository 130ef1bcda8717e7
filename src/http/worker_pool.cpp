#include "http/worker_pool.hpp"

namespace http {

WorkerPool::WorkerPool(std::size_t threads) {
    threads_.reserve(threads);
    waiting_.reserve(threads);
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
    std::vector<Waiter*> waiting;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        waiting.swap(waiting_);
        idle_.store(0, std::memory_order_relaxed);
    }
    for (Waiter* w : waiting) w->wake.Set();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
}

void WorkerPool::Post(std::function<void()> task) {
    Waiter* next = nullptr;
    {
        std::lock_guard guard(lock_);
        if (waiting_.empty()) {
            tasks_.push_back(std::move(task));
            return;
        }
        next = waiting_.back();
        waiting_.pop_back();
        idle_.store(waiting_.size(), std::memory_order_relaxed);
        next->task = std::move(task);
    }
    next->wake.Set();
}

void WorkerPool::Loop() {
    Waiter self;
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock hold(lock_);
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            } else if (stopping_) {
                return;
            } else {
                waiting_.push_back(&self);
                idle_.store(waiting_.size(), std::memory_order_relaxed);
                hold.unlock();
                self.wake.Wait();
                if (!self.task) return;  // the pool stops
                task = std::move(self.task);
                self.task = nullptr;
            }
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
