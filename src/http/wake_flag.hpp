#pragma once

#include <atomic>
#include <cstdint>

namespace http {

// One thread sleeps until another sets the flag. A futex without spinning:
// std::binary_semaphore spins and calls sched_yield a dozen times before it
// sleeps, which costs more than the sleep on a machine where every syscall
// and switch is dear, and a worker that waits for a task waits long anyway.
class WakeFlag {
public:
    void Wait() noexcept;  // returns once Set was called, and clears the flag
    void Set() noexcept;

private:
    std::atomic<std::uint32_t> set_{0};
};

}  // namespace http
