#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

// Frames of the beacon device found in a stream joined mid-way, on a line
// that never falls silent. A frame is bytes 0 to 2, byte 2 the length L of
// what follows, so from any position the lengths lead on to a next one: a
// chain. Frames follow each other without a gap, so the chain from a frame
// start runs through every frame start after it. The first start after the
// join lies within the longest frame's 258 bytes; where the chains from all
// those positions meet, a frame starts for certain. Nothing else is taken for
// a start: a stream whose chains never meet (a false chain running beside the
// true one, as a stream that repeats itself has) gives no frame at all.
namespace synchro {

class FrameHunt {
public:
    FrameHunt();
    void Add(std::span<const uint8_t> bytes);
    // The frame at the start the chains met at, once all its bytes are in; nothing yet.
    std::optional<std::vector<uint8_t>> Proven() const;

private:
    std::vector<uint8_t> bytes_;  // from position base_ of the stream on
    std::size_t base_ = 0;
    std::size_t end_ = 0;          // bytes of the stream so far
    std::set<std::size_t> heads_;  // where each chain has got to
};

}  // namespace synchro
