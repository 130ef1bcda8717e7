#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace http {

// Bytes that all bodies together may hold in one place.
class ByteBudget {
public:
    explicit ByteBudget(std::uint64_t limit) : limit_(limit) {}
    // False, taking nothing, when `bytes` more would pass the limit.
    bool Take(std::uint64_t bytes);
    void Give(std::uint64_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }
    std::uint64_t Used() const { return used_.load(std::memory_order_relaxed); }

private:
    std::uint64_t limit_;
    std::atomic<std::uint64_t> used_{0};
};

// What the bodies of all connections may keep in memory and on disk at once:
// one client opening many connections and sending part of each body is held
// to these, not to a share per connection.
struct SpoolBudgets {
    explicit SpoolBudgets(std::uint64_t memoryBytes = 64ull << 20, std::uint64_t diskBytes = 4ull << 30)
        : memory(memoryBytes), disk(diskBytes) {}
    ByteBudget memory;
    ByteBudget disk;
};
// The process's budgets.
SpoolBudgets& SharedSpoolBudgets();

// The disk budget is spent: the body is refused (503), not read on.
class SpoolFull : public core::Error {
public:
    SpoolFull() : core::Error("request bodies fill their disk budget") {}
};

// A request body as it arrives: in memory up to a small threshold while the
// shared memory budget lasts, then in an unlinked temporary file under the
// shared disk budget, so that a large upload never sits whole in memory and
// its bytes vanish with the descriptor on every path.
class BodySpool {
public:
    static constexpr std::size_t kMemoryLimit = 64u << 10;

    BodySpool() : BodySpool(SharedSpoolBudgets()) {}
    explicit BodySpool(SpoolBudgets& budgets, std::size_t memoryLimit = kMemoryLimit)
        : budgets_(&budgets), memoryLimit_(memoryLimit) {}
    ~BodySpool();
    BodySpool(BodySpool&& other) noexcept;
    BodySpool& operator=(BodySpool&& other) noexcept;
    BodySpool(const BodySpool&) = delete;
    BodySpool& operator=(const BodySpool&) = delete;

    // Throws SpoolFull past the disk budget, core::Error when the temporary
    // file cannot be made or written.
    void Append(const char* data, std::size_t size);
    std::uint64_t Size() const { return size_; }
    bool Spilled() const { return fd_ >= 0; }

    // The whole body as text (reads the file back when it spilled).
    std::string Text() const;
    // Hands the body to `sink` in order, chunk by chunk, without holding it whole.
    void ForEachChunk(const std::function<void(std::string_view)>& sink) const;

    // What the spool held, taken out of it (it is empty after): the text in
    // memory, or (-1 when it never spilled) the file's descriptor, which the
    // caller then owns and closes. The file's bytes leave the disk budget here.
    std::string TakeText();
    int TakeFile();

private:
    void Close() noexcept;
    void Spill();

    SpoolBudgets* budgets_;
    std::size_t memoryLimit_ = kMemoryLimit;
    std::string memory_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t onDisk_ = 0;  // taken from the disk budget
};

// A temporary file under the system's temporary directory, opened for
// reading and writing and already unlinked. Throws core::Error.
int OpenAnonymousTempFile();

}  // namespace http
