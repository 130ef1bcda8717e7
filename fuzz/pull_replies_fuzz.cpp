// The outside service's pull replies (feed classes, cow classes, pens, feeds,
// formulas with their feed lists): the lenient decoders the pulls read the
// reply bodies with, and the log's JSON of the pens.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "synchro/reply_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    synchro::DecodeFeedClass(body);
    synchro::DecodeCowClass(body);
    synchro::DecodeFeed(body);
    synchro::DecodeFeedTemplet(body);
    if (auto pens = synchro::DecodeFeedp(body)) core::json::Write(synchro::PenItemsJson(pens->data));
    return 0;
}
