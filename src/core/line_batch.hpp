#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace core {

// Whole lines from any thread, gathered and handed to a sink in large writes
// by a writer thread of its own: at least every 50 ms, as soon as 64 KiB wait,
// and at once when `eager` (lines that arrive during a write, or within 2 ms
// after it, go out together in the next). Lines keep their bytes and the order
// in which they were added, and one call's lines are never split between two
// batches. Once grown, the buffers are reused: adding a line allocates nothing.
class LineBatch {
public:
    // Writes one batch; called by one thread at a time.
    using Sink = std::function<void(std::string_view)>;

    LineBatch(Sink sink, bool eager);
    LineBatch(const LineBatch&) = delete;
    LineBatch& operator=(const LineBatch&) = delete;

    // Starts the writer thread; it lives as long as the process.
    void Start();
    void Add(std::string_view lines);
    // Hands everything added so far to the sink, on the caller's thread.
    void Flush() noexcept;

private:
    void Run();
    void WriteBatch();

    Sink sink_;
    const bool eager_;
    std::mutex writeMu_;  // one batch at a time, so that a flush never overtakes the writer's
    std::mutex mu_;       // guards pending_ and idle_
    std::condition_variable ready_;
    std::condition_variable drained_;
    std::string pending_;
    bool idle_ = false;  // the writer thread sleeps until its next round
    std::string batch_;  // guarded by writeMu_
};

}  // namespace core
