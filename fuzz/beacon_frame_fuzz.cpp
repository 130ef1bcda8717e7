// The positioning frame decoder: the hex text a reader hands over, the
// length byte, the pairs it announces and the tag id, for calibration
// (3 bytes at least) and tag readings (8).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sync/beacon_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (synchro::DecodeHex(text).size() > text.size() / 2) std::abort();
    for (std::size_t minBytes : {3u, 8u}) {
        if (auto frame = synchro::ReadFrame(text, minBytes)) {
            if (frame->readings.size() != static_cast<std::size_t>(synchro::PairCount(frame->bytes[2]))) std::abort();
            for (const auto& r : frame->readings) {
                if (r.rssi < 0 || r.rssi > 255 || r.beaconId < 0 || r.beaconId > 255) std::abort();
            }
        }
    }
    return 0;
}
