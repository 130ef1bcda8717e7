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

}  // namespace files
