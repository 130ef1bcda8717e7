#include "core/line_batch.hpp"

#include <chrono>
#include <thread>

namespace core {

namespace {

constexpr std::chrono::milliseconds kWriteEvery{50};
constexpr std::size_t kWriteAt = 64 * 1024;
// An eager sink's write is dear (a terminal's line discipline, the reader on
// the other side): after one, lines gather this long before the next, still out
// long before anyone watching could tell.
constexpr std::chrono::milliseconds kEagerGap{2};
// Beyond this the sink is stalled (a paused terminal, a full pipe, a slow
// disk): writers wait, as they would on a blocking write, rather than letting
// memory grow.
constexpr std::size_t kMaxPending = 8 * 1024 * 1024;
constexpr int kSpins = 100;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

LineBatch::LineBatch(Sink sink, bool eager) : sink_(std::move(sink)), eager_(eager) {}

void LineBatch::Start() {
    std::thread([this] { Run(); }).detach();
}

void LineBatch::Add(std::string_view lines) {
    if (lines.empty()) return;
    bool wake = false;
    {
        // Held for a copy of a line: a short wait spins rather than sleep in
        // the kernel, which would be a system call on the requests' path.
        std::unique_lock lock(mu_, std::defer_lock);
        for (int i = 0; i < kSpins && !lock.try_lock(); ++i) Pause();
        if (!lock.owns_lock()) lock.lock();
        if (pending_.size() >= kMaxPending) drained_.wait(lock, [&] { return pending_.size() < kMaxPending; });
        pending_ += lines;
        // The writer is woken only when it has to write before its round: a
        // wake-up is a system call.
        if (idle_ && (eager_ || pending_.size() >= kWriteAt)) {
            idle_ = false;
            wake = true;
        }
    }
    if (wake) ready_.notify_one();
}

void LineBatch::Flush() noexcept {
    try {
        WriteBatch();
    } catch (...) {
    }
}

void LineBatch::Run() {
    for (;;) {
        {
            std::unique_lock lock(mu_);
            idle_ = true;
            ready_.wait_for(lock, kWriteEvery,
                            [&] { return (eager_ && !pending_.empty()) || pending_.size() >= kWriteAt; });
            idle_ = false;
        }
        WriteBatch();
        if (eager_) std::this_thread::sleep_for(kEagerGap);
    }
}

void LineBatch::WriteBatch() {
    std::lock_guard writing(writeMu_);
    bool wasFull = false;
    {
        std::lock_guard lock(mu_);
        if (pending_.empty()) return;
        wasFull = pending_.size() >= kMaxPending;
        pending_.swap(batch_);
    }
    if (wasFull) drained_.notify_all();
    sink_(batch_);
    batch_.clear();
    // A burst's buffer is not kept for ever.
    if (batch_.capacity() > 4 * kWriteAt) batch_.shrink_to_fit();
}

}  // namespace core
