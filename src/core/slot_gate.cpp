/*
 * Counts free slots under one mutex: entering takes a slot and returns a pass pointing at its
 * gate, and releasing the pass returns the slot. The gate must therefore outlive its passes.
 */
#include "core/slot_gate.hpp"

#include <utility>

namespace core {

SlotGate::Pass& SlotGate::Pass::operator=(Pass&& other) noexcept {
    if (this != &other) {
        Release();
        gate_ = std::exchange(other.gate_, nullptr);
    }
    return *this;
}

void SlotGate::Pass::Release() noexcept {
    // Cleared before Leave runs, so a second Release or the destructor returns no slot twice.
    if (gate_) std::exchange(gate_, nullptr)->Leave();
}

SlotGate::Pass SlotGate::TryEnter() {
    std::lock_guard lock(mutex_);
    if (free_ == 0) return Pass();
    --free_;
    return Pass(this);
}

SlotGate::Pass SlotGate::Enter() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return free_ > 0; });
    --free_;
    return Pass(this);
}

std::size_t SlotGate::Free() const {
    std::lock_guard lock(mutex_);
    return free_;
}

void SlotGate::Leave() noexcept {
    {
        std::lock_guard lock(mutex_);
        ++free_;
    }
    freed_.notify_one();
}

}  // namespace core
