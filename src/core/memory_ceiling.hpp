#pragma once

#include <atomic>
#include <cstddef>

#include "core/error.hpp"

namespace core {

// A process-wide bound on one kind of memory that requests hold (parsed
// bodies, rows held whole): holders take their bytes from it as they grow
// and give them back when they go.
class MemoryCeiling {
public:
    explicit MemoryCeiling(std::size_t limit) : limit_(limit) {}
    MemoryCeiling(const MemoryCeiling&) = delete;
    MemoryCeiling& operator=(const MemoryCeiling&) = delete;

    // Takes `bytes`, or nothing and false when they would pass the limit.
    bool Take(std::size_t bytes);
    void Give(std::size_t bytes) noexcept;
    std::size_t Taken() const { return taken_.load(std::memory_order_relaxed); }
    std::size_t Limit() const { return limit_.load(std::memory_order_relaxed); }
    // Lowers the limit, never raises it (tests reach a ceiling with a small one).
    void Lower(std::size_t limit);

private:
    std::atomic<std::size_t> taken_{0};
    std::atomic<std::size_t> limit_;
};

// What one holder took of a ceiling, and of a narrower ceiling inside it
// when it has one (the share of callers without a token), given back when
// the holder goes. An empty share takes nothing.
class MemoryShare {
public:
    MemoryShare() = default;
    explicit MemoryShare(MemoryCeiling& ceiling, MemoryCeiling* part = nullptr) : ceiling_(&ceiling), part_(part) {}
    ~MemoryShare() { Release(bytes_); }
    MemoryShare(MemoryShare&& other) noexcept;
    MemoryShare& operator=(MemoryShare&& other) noexcept;
    MemoryShare(const MemoryShare&) = delete;
    MemoryShare& operator=(const MemoryShare&) = delete;

    std::size_t Bytes() const { return bytes_; }
    // Takes `bytes` more, or nothing and false past a ceiling (or when empty).
    bool Take(std::size_t bytes);
    // Gives part back (at most what it holds).
    void Release(std::size_t bytes) noexcept;

private:
    MemoryCeiling* ceiling_ = nullptr;
    MemoryCeiling* part_ = nullptr;
    std::size_t bytes_ = 0;
};

// A request refused because a ceiling has no room now: answered 503 with its
// text, as a body refused for the same reason.
class CeilingReached : public Error {
public:
    using Error::Error;
};

}  // namespace core
