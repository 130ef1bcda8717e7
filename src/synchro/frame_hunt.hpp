#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Frames of the beacon device found in a stream joined mid-way: a frame is
// bytes 0 to 2, byte 2 the length L of what follows. Any byte can pass for a
// length, so a start counts only when three frames in a row begin with the
// same two head bytes.
namespace synchro {

class FrameHunt {
public:
    void Add(std::span<const uint8_t> bytes);
    // The first frame that the two after it confirm; nothing yet.
    std::optional<std::vector<uint8_t>> Confirmed() const;
    void Clear() { bytes_.clear(); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace synchro
