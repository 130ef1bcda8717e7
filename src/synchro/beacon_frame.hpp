#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The frames of the beacon positioning device: a tag and the signal strength
// of each beacon that links with it, sent by the reader task as hex text.
namespace synchro {

struct BeaconReading {
    int beaconId;
    int rssi;  // the byte's value, 0 to 255
};

struct BeaconFrame {
    std::vector<uint8_t> bytes;          // the bytes decoded before the first bad pair
    std::vector<BeaconReading> readings;  // the pairs that the length byte announces
    int64_t tagId = 0;                    // bytes 5..7, least significant first (0 when too short)
};

// Hex text to bytes: two digits per byte, either case; stops at the first
// pair that is no hex, and a single last digit is dropped.
std::vector<uint8_t> DecodeHex(std::string_view text);
// Bytes to hex text, two upper-case digits per byte: the form the reader task sends.
std::string EncodeHex(std::span<const uint8_t> bytes);

// The pairs announced by the length byte, ((L - 5) mod 256) / 2.
int PairCount(uint8_t length);

// The readings of a frame, or nothing when the frame has fewer than
// `minBytes` bytes, no pair, or fewer bytes than its pairs need.
// Calibration readings need 3 bytes, tag readings 8 (the tag id).
std::optional<BeaconFrame> ReadFrame(std::string_view text, std::size_t minBytes);

}  // namespace synchro
