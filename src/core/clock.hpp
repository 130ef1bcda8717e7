#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace core {

// Wall-clock reading in Unix nanoseconds; injectable where tests must move time.
using NanoClock = std::function<int64_t()>;

inline int64_t UnixNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace core
