/*
 * Packs a millisecond clock, a node number and a counter into 64-bit ids, and stops giving them
 * once the node's lease runs out. One mutex guards the node, the lease end, the last timestamp and
 * the counter, so a renewal or node change never lands in the middle of an id. NewSnowId puts the
 * clock's nanoseconds in place of some failures.
 */
#include "core/id_worker.hpp"

#include <string>


namespace core {

std::unique_ptr<IdWorker> SnowIds;

IdWorker::IdWorker(int64_t nodeId, core::NanoClock clock) : nodeId_(nodeId), clock_(std::move(clock)) {}

int64_t IdWorker::NextId() {
    std::lock_guard guard(lock_);
    if (std::chrono::steady_clock::now() > usableUntil_) {
        throw LeaseLapsed("the id-worker node lease has lapsed: no ids until it is renewed");
    }
    int64_t now = NowMillis();
    // Ids of an earlier millisecond may already be out, so going on could repeat them.
    if (now < lastTimestamp_) {
        throw core::Error("Clock moved backwards.  Refusing to generate id for " +
                          std::to_string(lastTimestamp_ - now) + " milliseconds");
    }
    if (now == lastTimestamp_) {
        // Values 0 to 1023 fill the ten low bits; coming back to 0 means all 1024 were used in
        // this millisecond.
        sequence_ = (sequence_ + 1) % 1024;
        if (sequence_ == 0) {
            // The millisecond is used up: spin until the clock moves on.
            while (now <= lastTimestamp_) now = NowMillis();
        }
    } else {
        sequence_ = 0;
    }
    lastTimestamp_ = now;
    // Unsigned arithmetic: from 2032 the time part reaches the sign bit, and the
    // id is meant to wrap into the negative range rather than overflow.
    uint64_t id = (static_cast<uint64_t>(now - kTwepoch) << 24) |
                  (static_cast<uint64_t>(kDistrictId) << 19) | (static_cast<uint64_t>(nodeId_) << 10) |
                  static_cast<uint64_t>(sequence_);
    return static_cast<int64_t>(id);
}

void IdWorker::SetUsableUntil(std::chrono::steady_clock::time_point until) {
    std::lock_guard guard(lock_);
    usableUntil_ = until;
}

void IdWorker::SetNode(int64_t nodeId) {
    if (nodeId < 0 || nodeId > kMaxNode) throw core::Error("NodeId Id: " + std::to_string(nodeId) + " error");
    std::lock_guard guard(lock_);
    nodeId_ = nodeId;
}

int64_t IdWorker::Node() {
    std::lock_guard guard(lock_);
    return nodeId_;
}

std::unique_ptr<IdWorker> NewIdWorker(int64_t node, core::NanoClock clock) {
    if (node < 0 || node > IdWorker::kMaxNode) {
        throw core::Error("NodeId Id: " + std::to_string(node) + " error");
    }
    return std::make_unique<IdWorker>(node, std::move(clock));
}

int64_t NewSnowId() {
    try {
        // LeaseLapsed derives from core::Error, so its handler must come first. An unset SnowIds
        // or a clock that moved backwards falls through to UnixNanos.
        if (SnowIds) return SnowIds->NextId();
    } catch (const LeaseLapsed&) {
        throw;
    } catch (const core::Error&) {
    }
    return core::UnixNanos();
}

}  // namespace core
