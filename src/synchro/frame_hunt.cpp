#include "synchro/frame_hunt.hpp"

#include <algorithm>

namespace synchro {

namespace {

constexpr std::size_t kHead = 3;
// The longest frame: a start lies within this many bytes of any position.
constexpr std::size_t kLongest = kHead + 255;

}  // namespace

FrameHunt::FrameHunt() {
    for (std::size_t p = 0; p < kLongest; ++p) heads_.insert(p);
}

void FrameHunt::Add(std::span<const uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    end_ += bytes.size();
    // The hindmost chain moves on while its length byte is in: chains that
    // land on one position are one chain from there on.
    while (heads_.size() > 1) {
        const std::size_t at = *heads_.begin();
        if (at + 2 >= end_) break;
        heads_.erase(heads_.begin());
        heads_.insert(at + kHead + bytes_[at + 2 - base_]);
    }
    // Nothing behind the hindmost chain is read again.
    const std::size_t keep = std::min(*heads_.begin(), end_);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(keep - base_));
    base_ = keep;
}

std::optional<std::vector<uint8_t>> FrameHunt::Proven() const {
    if (heads_.size() != 1) return std::nullopt;
    const std::size_t start = *heads_.begin();
    if (start + kHead > end_) return std::nullopt;
    const std::size_t end = start + kHead + bytes_[start + 2 - base_];
    if (end > end_) return std::nullopt;
    return std::vector<uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(start - base_),
                                bytes_.begin() + static_cast<std::ptrdiff_t>(end - base_));
}

}  // namespace synchro
