#include "http/wake_flag.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace http {

namespace {

// The futex word must be the atomic's own storage.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

long Futex(std::atomic<std::uint32_t>& word, int op, std::uint32_t value) noexcept {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), op, value, nullptr, nullptr, 0);
}

}  // namespace

void WakeFlag::Wait() noexcept {
    // A spurious or interrupted wake finds the flag still clear and sleeps again.
    while (set_.exchange(0, std::memory_order_acquire) == 0) Futex(set_, FUTEX_WAIT_PRIVATE, 0);
}

void WakeFlag::Set() noexcept {
    set_.store(1, std::memory_order_release);
    Futex(set_, FUTEX_WAKE_PRIVATE, 1);
}

}  // namespace http
