#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace boundary {

// The rows err_msg may grow to through the store: past it every new text
// would still be a row, so a flood of distinct failures would fill the table.
constexpr size_t kMaxErrMsgRows = 10000;

// Stores the pair (key, key) in err_msg in a session and transaction of its
// own on the shared engine; an existing row stays as it is. False, with
// nothing stored, when the table already holds `maxRows` rows. Failures are
// logged, never thrown.
bool StoreErrText(const std::string& key, size_t maxRows = kMaxErrMsgRows);

// The background store of untranslated error texts: a few threads with a
// bounded queue, so a burst of failures never grows threads or memory without
// limit. A task holds only its key, never anything of the request that
// started it.
class ErrMsgStore {
public:
    static constexpr size_t kThreads = 2;
    static constexpr size_t kMaxQueued = 256;

    explicit ErrMsgStore(size_t threads = kThreads, size_t maxQueued = kMaxQueued, size_t maxRows = kMaxErrMsgRows);
    // Drops what is still queued and waits for the running stores.
    ~ErrMsgStore();
    ErrMsgStore(const ErrMsgStore&) = delete;
    ErrMsgStore& operator=(const ErrMsgStore&) = delete;

    // Queues the key; false (nothing queued) when the same key is already
    // queued or being stored, or the queue is full: the text is then stored
    // by a later translation. Once a store has found the table full, nothing
    // more is queued until the process starts again.
    bool Submit(const std::string& key);
    bool Full() const { return full_; }
    // Waits until nothing is queued or running.
    void WaitIdle();

private:
    void Loop();

    size_t maxQueued_;
    size_t maxRows_;
    std::atomic<bool> full_ = false;
    std::mutex mu_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::string> queue_;
    std::set<std::string> pending_;  // queued or running
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The process's store, made on first use.
ErrMsgStore& BackgroundStore();

}  // namespace boundary
