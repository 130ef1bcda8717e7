#pragma once

#include <cstdint>

namespace files {

struct PixelSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The thumbnail's size for a picture of `picture` in the box `box`: unchanged
// when it fits; otherwise the width is fitted first, then the height, each
// with integer division and at least 1. A box side of 0 counts as 1.
PixelSize FitThumbnail(PixelSize picture, PixelSize box);

// The memory a decoded picture takes in the image library (four 16-bit
// channels a pixel), and the most one thumbnail may decode: a larger picture
// keeps a copy of itself as its thumbnail.
inline constexpr std::uint64_t kPixelBytes = 8;
inline constexpr std::uint64_t kMaxDecodeBytes = 128ull << 20;
std::uint64_t DecodeBytes(PixelSize picture);

}  // namespace files
