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
    if (h > maxH) {
        w = std::max<std::uint64_t>(w * maxH / h, 1);
        h = maxH;
    }
    return {w, h};
}

}  // namespace files
