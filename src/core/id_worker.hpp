#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/clock.hpp"
#include "core/error.hpp"

namespace core {

// NextId of a worker whose node lease lapsed: another instance may hold the
// node now. No caller replaces the id by the clock's (outside every node's
// range, it may collide): the work that wanted it fails.
class LeaseLapsed : public Error {
public:
    using Error::Error;
};

// Snowflake-style ids: milliseconds since twepoch in bits 24 and up, the
// district in 19..23, the node in 10..18 and a per-millisecond sequence in 0..9.
class IdWorker {
public:
    static constexpr int64_t kTwepoch = 1417937700000;  // 2014-12-07 07:35:00 UTC
    static constexpr int64_t kDistrictId = 1;
    static constexpr int64_t kMaxNode = 511;

    explicit IdWorker(int64_t nodeId, core::NanoClock clock = core::UnixNanos);

    // Throws core::Error("Clock moved backwards.  Refusing to generate id for N milliseconds"),
    // and LeaseLapsed once the node's lease has lapsed.
    int64_t NextId();

    // Where the node is leased from the database: ids stop at `until` (steady
    // clock) unless the lease is renewed, since another instance may then take
    // the node over.
    void SetUsableUntil(std::chrono::steady_clock::time_point until);
    // Moves to another node (a lease lost and claimed anew); throws like NewIdWorker.
    void SetNode(int64_t nodeId);
    int64_t Node();

private:
    int64_t NowMillis() const { return clock_() / 1000000; }

    std::mutex lock_;
    int64_t sequence_ = 0;
    int64_t lastTimestamp_ = -1;
    int64_t nodeId_;
    core::NanoClock clock_;
    std::chrono::steady_clock::time_point usableUntil_ = std::chrono::steady_clock::time_point::max();
};

// Throws core::Error("NodeId Id: N error") for a node outside 0..511.
std::unique_ptr<IdWorker> NewIdWorker(int64_t node, core::NanoClock clock = core::UnixNanos);

// The shared worker, made by setting::Setup (the pinned node, or node 1 until
// start-up claims a node lease).
extern std::unique_ptr<IdWorker> SnowIds;

// A new id from SnowIds; when the worker fails, the current Unix time in
// nanoseconds. Throws LeaseLapsed.
int64_t NewSnowId();

}  // namespace core
