#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/clock.hpp"

namespace util {

// Snowflake-style ids: milliseconds since twepoch in bits 24 and up, the
// district in 19..23, the node in 10..18 and a per-millisecond sequence in 0..9.
class IdWorker {
public:
    static constexpr int64_t kTwepoch = 1417937700000;  // 2014-12-07 07:35:00 UTC
    static constexpr int64_t kDistrictId = 1;
    static constexpr int64_t kMaxNode = 511;

    explicit IdWorker(int64_t nodeId, core::NanoClock clock = core::UnixNanos);

    // Throws core::Error("Clock moved backwards.  Refusing to generate id for N milliseconds").
    int64_t NextId();

private:
    int64_t NowMillis() const { return clock_() / 1000000; }

    std::mutex lock_;
    int64_t sequence_ = 0;
    int64_t lastTimestamp_ = -1;
    int64_t nodeId_;
    core::NanoClock clock_;
};

// Throws core::Error("NodeId Id: N error") for a node outside 0..511.
std::unique_ptr<IdWorker> NewIdWorker(int64_t node, core::NanoClock clock = core::UnixNanos);

// The shared worker of node 1, made by setting::Setup.
extern std::unique_ptr<IdWorker> SnowIds;

// A new id from SnowIds; when the worker fails, the current Unix time in nanoseconds.
int64_t NewSnowId();

}  // namespace util
