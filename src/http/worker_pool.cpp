/*
 * Runs posted tasks on a fixed set of threads. Under one lock, Post hands a task to the latest
 * waiter or, when none waits, queues it; Loop looks at the queue before it stops or waits. Stop
 * therefore lets queued tasks run before it joins the threads.
 */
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
    }
    for (Waiter* w : waiting) {
        // Notified under the lock: the Waiter lives on its worker's stack, and the worker could
        // otherwise see `woken`, return and destroy it first.
        std::lock_guard guard(lock_);
        w->woken = true;
        w->wake.notify_one();
    }
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
}

void WorkerPool::Post(std::function<void()> task) {
    std::lock_guard guard(lock_);
    if (waiting_.empty()) {
        tasks_.push_back(std::move(task));
        return;
    }
    Waiter* next = waiting_.back();
    // Taken off while locked, so a second Post cannot overwrite this worker's task before it
    // wakes.
    waiting_.pop_back();
    next->task = std::move(task);
    next->woken = true;
    next->wake.notify_one();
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
                self.wake.wait(hold, [&] { return self.woken; });
                self.woken = false;
                if (!self.task) return;  // the pool stops
                task = std::move(self.task);
                self.task = nullptr;
            }
        }
        // Runs unlocked, so a task may itself Post. An exception that left it would end the
        // process.
        task();
    }
}

namespace {

// Started on first use and never destroyed: requests may still be finishing
// while the process exits.
template <Placement kind, std::size_t threads>
WorkerPool& PoolOf() {
    // `kind` is unused here but gives each placement its own static: workbooks and images, both
    // with 8 threads, would otherwise share one pool.
    static WorkerPool* pool = new WorkerPool(threads);
    return *pool;
}

}  // namespace

WorkerPool& WorkerPool::Shared() { return PoolOf<Placement::kBlockingPool, kWorkerThreads>(); }

WorkerPool& WorkerPool::Of(Placement place) {
    switch (place) {
        case Placement::kWeChatCalls: return PoolOf<Placement::kWeChatCalls, kOutsideCallThreads>();
        case Placement::kServiceCalls: return PoolOf<Placement::kServiceCalls, kOutsideCallThreads>();
        case Placement::kWorkbooks: return PoolOf<Placement::kWorkbooks, kWorkbookThreads>();
        case Placement::kImages: return PoolOf<Placement::kImages, kImageThreads>();
        case Placement::kSerialPort: return PoolOf<Placement::kSerialPort, kSerialPortThreads>();
        default: return Shared();
    }
}

}  // namespace http
