/*
 * Counts bytes held against a limit through compare-and-swap loops on relaxed atomics, so no lock
 * is taken. A share takes from its narrower ceiling first, then from the wide one, and undoes the
 * first when the second refuses. It remembers its own total, which bounds what it can give back.
 */
#include "core/memory_ceiling.hpp"

#include <algorithm>
#include <utility>

namespace core {

bool MemoryCeiling::Take(std::size_t bytes) {
    const std::size_t limit = Limit();
    std::size_t now = taken_.load(std::memory_order_relaxed);
    do {
        // Subtracting keeps the sum from wrapping: with limit 100 and 70 taken, 40 more is refused
        // because 70 > 60.
        if (bytes > limit || now > limit - bytes) return false;
    } while (!taken_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    return true;
}

void MemoryCeiling::Give(std::size_t bytes) noexcept { taken_.fetch_sub(bytes, std::memory_order_relaxed); }

void MemoryCeiling::Lower(std::size_t limit) {
    std::size_t now = Limit();
    while (limit < now && !limit_.compare_exchange_weak(now, limit, std::memory_order_relaxed)) {
    }
}

MemoryShare::MemoryShare(MemoryShare&& other) noexcept
    : ceiling_(other.ceiling_), part_(other.part_), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryShare& MemoryShare::operator=(MemoryShare&& other) noexcept {
    if (this != &other) {
        // What this share held goes back to its old ceilings before the pointers change.
        Release(bytes_);
        ceiling_ = other.ceiling_;
        part_ = other.part_;
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool MemoryShare::Take(std::size_t bytes) {
    if (!ceiling_) return false;
    if (part_ && !part_->Take(bytes)) return false;
    if (!ceiling_->Take(bytes)) {
        if (part_) part_->Give(bytes);
        return false;
    }
    bytes_ += bytes;
    return true;
}

void MemoryShare::Release(std::size_t bytes) noexcept {
    bytes = std::min(bytes, bytes_);
    if (bytes == 0) return;
    bytes_ -= bytes;
    ceiling_->Give(bytes);
    if (part_) part_->Give(bytes);
}

}  // namespace core
