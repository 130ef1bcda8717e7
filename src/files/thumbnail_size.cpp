/*
 * Scales a picture's dimensions down to a box and works out its decoded size in memory, in pure
 * integer arithmetic.
 */
#include "files/thumbnail_size.hpp"

#include <algorithm>

namespace files {

PixelSize FitThumbnail(PixelSize picture, PixelSize box) {
    std::uint64_t maxW = std::max<std::uint64_t>(box.width, 1);
    std::uint64_t maxH = std::max<std::uint64_t>(box.height, 1);
    std::uint64_t w = picture.width;
    std::uint64_t h = picture.height;
    if (w <= maxW && h <= maxH) return picture;
    if (w > maxW) {
        h = std::max<std::uint64_t>(h * maxW / w, 1);
        w = maxW;
    }
    // Uses the height already scaled above: 4000x3000 in 200x100 becomes 200x150, then 200*100/150
    // = 133, giving 133x100.
    if (h > maxH) {
        w = std::max<std::uint64_t>(w * maxH / h, 1);
        h = maxH;
    }
    return {w, h};
}

std::uint64_t DecodeBytes(PixelSize picture) {
    constexpr std::uint64_t kMax = UINT64_MAX;
    if (picture.width != 0 && picture.height > kMax / picture.width) return kMax;
    std::uint64_t pixels = picture.width * picture.height;
    return pixels > kMax / kPixelBytes ? kMax : pixels * kPixelBytes;
}

}  // namespace files
