#include "synchro/frame_hunt.hpp"

namespace synchro {

namespace {

constexpr std::size_t kHead = 3;
// Three of the longest frames: more never helps to find one.
constexpr std::size_t kKeep = 3 * (kHead + 255);

}  // namespace

void FrameHunt::Add(std::span<const uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    if (bytes_.size() > 2 * kKeep) bytes_.erase(bytes_.begin(), bytes_.end() - static_cast<std::ptrdiff_t>(kKeep));
}

std::optional<std::vector<uint8_t>> FrameHunt::Confirmed() const {
    const std::size_t n = bytes_.size();
    auto sameHead = [&](std::size_t a, std::size_t b) { return bytes_[a] == bytes_[b] && bytes_[a + 1] == bytes_[b + 1]; };
    for (std::size_t p = 0; p + kHead <= n; ++p) {
        const std::size_t q = p + kHead + bytes_[p + 2];
        if (q + kHead > n) continue;
        const std::size_t r = q + kHead + bytes_[q + 2];
        if (r + 2 > n) continue;
        if (sameHead(p, q) && sameHead(p, r)) {
            return std::vector<uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(p),
                                        bytes_.begin() + static_cast<std::ptrdiff_t>(q));
        }
    }
    return std::nullopt;
}

}  // namespace synchro
