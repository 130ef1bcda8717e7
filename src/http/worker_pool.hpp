#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "http/router.hpp"

namespace http {

// The routes that block on something other than the database (outside
// calls, workbooks, thumbnails, the serial port) run on pools of threads and
// never on an io thread, and so does the work a request coroutine sets aside
// (a workbook export). Each kind of work has a pool of its own, so that one
// kind that hangs cannot starve another. Few threads each, since most
// requests never come here.
inline constexpr std::size_t kWorkerThreads = 16;
// An outside service takes 16 calls at once; two threads more answer the
// calls past them at once ("busy") instead of queueing them behind hung ones.
inline constexpr std::size_t kOutsideCallThreads = 16 + 2;
inline constexpr std::size_t kWorkbookThreads = 8;
inline constexpr std::size_t kImageThreads = 8;
inline constexpr std::size_t kSerialPortThreads = 4;

class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Post(std::function<void()> task);

    // The pool of blocking work of no other kind; started on first use.
    static WorkerPool& Shared();
    // The pool of a blocking placement (Shared for the others); each started on first use.
    static WorkerPool& Of(Placement place);

private:
    // A worker waiting for a task: it is handed its task and woken on its
    // own (an empty task: the pool stops).
    struct Waiter {
        std::function<void()> task;
        bool woken = false;  // under the pool's lock
        std::condition_variable wake;
    };

    void Loop();
    void Stop() noexcept;

    std::mutex lock_;
    std::deque<std::function<void()>> tasks_;  // only while no worker waits
    // The waiting workers, the one that waited least on top: it takes the next
    // task, so the few workers a steady load needs stay the ones that run,
    // with their caches and memory warm, and the others sleep.
    std::vector<Waiter*> waiting_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace http
