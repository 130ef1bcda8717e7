#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// A valid PNG of one grey: 8-bit greyscale, every row filter 0, deflated, so
// that a picture of millions of pixels takes a few kilobytes (the shape of a
// decompression bomb).
std::string FlatPng(std::uint32_t width, std::uint32_t height);

}  // namespace testsupport
