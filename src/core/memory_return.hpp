#pragma once

#include <chrono>
#include <cstddef>

namespace core {

// Free memory that the allocator keeps beyond this is given back.
inline constexpr std::size_t kFreeSlackBytes = 8u << 20;
inline constexpr std::chrono::seconds kMemoryLookInterval{5};

// After a load, glibc keeps what its many threads' arenas freed (small
// blocks, spread over pages that stay touched) instead of giving it back: a
// thread of the process looks every kMemoryLookInterval and, when more than
// kFreeSlackBytes lie free in the arenas, trims them (malloc_trim), so that
// the process returns near its resting size once a load ends. Started once;
// later calls do nothing.
void KeepReturningMemory();

// One look: trims when more than `slack` bytes lie free; true when it trimmed.
bool ReturnFreeMemory(std::size_t slack = kFreeSlackBytes);

}  // namespace core
