// The positioning device's frames: hex decoding, pairs by length, tag id.
#include "synchro/beacon_frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using synchro::BeaconReading;

// One row of the table: text and minBytes go in, and read says whether a frame must come out. The
// tag id and the readings are compared only if one does.
struct FrameCase {
    const char* name;
    std::string text;
    std::size_t minBytes;
    bool read;
    int64_t tagId;
    std::vector<BeaconReading> readings;
};

class BeaconFrames : public ::testing::TestWithParam<FrameCase> {};
TEST_P(BeaconFrames, DecodeAsTheDeviceSends) {
    const auto& c = GetParam();
    const auto frame = synchro::ReadFrame(c.text, c.minBytes);
    ASSERT_EQ(frame.has_value(), c.read);
    if (!frame) return;
    EXPECT_EQ(frame->tagId, c.tagId);
    // An ASSERT, because the loop below would index past the end of a shorter list.
    ASSERT_EQ(frame->readings.size(), c.readings.size());
    for (std::size_t i = 0; i < c.readings.size(); ++i) {
        EXPECT_EQ(frame->readings[i].beaconId, c.readings[i].beaconId) << i;
        EXPECT_EQ(frame->readings[i].rssi, c.readings[i].rssi) << i;
    }
}
// In "AABB07CCDD0201000AC8" the third byte, 07, is the length and gives (7 - 5) / 2 = 1 pair.
// Bytes six to eight, 02 01 00, are the tag id with the lowest byte first: 2 + 1 * 256 = 258. The
// pair 0A C8 is beacon 10 with rssi 200. Length 09 asks for two pairs and so 12 bytes, which is
// why 11 are refused. Length 03 wraps to 254 and asks for 127 pairs, far more than the text holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, BeaconFrames,
    ::testing::Values(
        FrameCase{"OnePair", "AABB07CCDD0201000AC8", 8, true, 258, {{10, 200}}},
        FrameCase{"TwoPairsLowerCase", "aabb09ccdd020100" "0ac8" "0bff", 8, true, 258, {{10, 200}, {11, 255}}},
        FrameCase{"OddLastDigitIgnored", "AABB07CCDD0201000AC8F", 8, true, 258, {{10, 200}}},
        FrameCase{"TrailingBytesIgnored", "AABB07CCDD0201000AC80B01", 8, true, 258, {{10, 200}}},
        FrameCase{"TagIdThreeBytes", "00000700000302010A05", 8, true, 3 + 2 * 256 + 65536, {{10, 5}}},
        FrameCase{"LengthSixNoPair", "AABB06CCDD0201000AC8", 8, false, 0, {}},
        FrameCase{"LengthFiveNoPair", "AABB05CCDD0201000AC8", 3, false, 0, {}},
        FrameCase{"LengthBelowFiveWraps", "AABB03CCDD0201000AC8", 8, false, 0, {}},
        FrameCase{"ShortForItsPairs", "AABB09CCDD0201000AC80B", 8, false, 0, {}},
        FrameCase{"NonHexPairStops", "AABB07CCDD0201000AZ8", 8, false, 0, {}},
        FrameCase{"NonHexLateKeepsDecoded", "AABB07CCDD0201000AC8ZZ", 8, true, 258, {{10, 200}}},
        FrameCase{"TooShortForTag", "AABB07", 8, false, 0, {}},
        FrameCase{"Empty", "", 3, false, 0, {}},
        FrameCase{"Garbage", "\xff\xfe not hex at all", 3, false, 0, {}}),
    [](const auto& info) { return info.param.name; });

// "1g" is no hex pair, so decoding ends there and the valid "22" after it is not reached. A single
// digit makes no byte.
TEST(BeaconFrame, HexStopsAtFirstBadPair) {
    EXPECT_EQ(synchro::DecodeHex("0aFf1g22"), (std::vector<uint8_t>{0x0a, 0xff}));
    EXPECT_EQ(synchro::DecodeHex("1"), std::vector<uint8_t>{});
}

// Half of the length less five, rounded down: 9 gives 2, and 6 gives 0 because one byte is only
// half a pair.
TEST(BeaconFrame, PairsByLength) {
    EXPECT_EQ(synchro::PairCount(5), 0);
    EXPECT_EQ(synchro::PairCount(6), 0);
    EXPECT_EQ(synchro::PairCount(7), 1);
    EXPECT_EQ(synchro::PairCount(9), 2);
    EXPECT_EQ(synchro::PairCount(4), 127);  // wraps: (4 - 5) mod 256 = 255
}

}  // namespace
