#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace core {

// A fixed number of slots for one kind of costly work (calls to one outside
// service, thumbnails, imports), so that this work never takes more of the
// process than its share. TryEnter never waits: a caller on a shared worker
// answers at once when the slots are taken; Enter queues for a slot.
class SlotGate {
public:
    explicit SlotGate(std::size_t slots) : free_(slots) {}
    SlotGate(const SlotGate&) = delete;
    SlotGate& operator=(const SlotGate&) = delete;

    // A slot held until the pass goes; an empty pass holds none.
    class Pass {
    public:
        Pass() = default;
        ~Pass() { Release(); }
        Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
        Pass& operator=(Pass&& other) noexcept;
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return gate_ != nullptr; }
        void Release() noexcept;

    private:
        friend class SlotGate;
        explicit Pass(SlotGate* gate) : gate_(gate) {}
        SlotGate* gate_ = nullptr;
    };

    // A slot now, or an empty pass when none is free.
    Pass TryEnter();
    // A slot, waiting for one as long as it takes.
    Pass Enter();
    std::size_t Free() const;

private:
    void Leave() noexcept;

    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t free_;
};

}  // namespace core
