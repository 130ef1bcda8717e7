// The positioning frame decoder: the hex text the reader task hands over,
// the length byte, the pairs it announces and the tag id, for calibration
// (3 bytes at least) and tag readings (8).
//
// Input: a byte for the mode. Even: the rest is the hex text. Odd: the rest
// is what the device sent, cut into a frame as the reader task cuts it
// (bytes 0 to 2, byte 2 its length L, then L more) and sent as hex.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "synchro/beacon_frame.hpp"

namespace {

void Decode(std::string_view text) {
    if (synchro::DecodeHex(text).size() > text.size() / 2) std::abort();
    for (std::size_t minBytes : {3u, 8u}) {
        if (auto frame = synchro::ReadFrame(text, minBytes)) {
            if (frame->readings.size() != static_cast<std::size_t>(synchro::PairCount(frame->bytes[2]))) std::abort();
            for (const auto& r : frame->readings) {
                if (r.rssi < 0 || r.rssi > 255 || r.beaconId < 0 || r.beaconId > 255) std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::span<const uint8_t> rest(data + 1, size - 1);
    if (!(data[0] & 1)) {
        Decode(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
        return 0;
    }
    std::size_t frameBytes = rest.size() < 3 ? rest.size() : std::min<std::size_t>(rest.size(), 3 + rest[2]);
    std::span<const uint8_t> frame = rest.first(frameBytes);
    std::string hex = synchro::EncodeHex(frame);
    // The hex the reader sends reads back as the bytes it sent.
    auto back = synchro::DecodeHex(hex);
    if (back.size() != frame.size() || !std::equal(back.begin(), back.end(), frame.begin())) std::abort();
    Decode(hex);
    return 0;
}
