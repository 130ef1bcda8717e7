/*
 * Builds a greyscale PNG in memory whose pixels are all zero. The rows are deflated one by one,
 * then header, image data and end mark are each wrapped as a chunk with length and checksum.
 */
#include "support/flat_png.hpp"

#include <zlib.h>

#include <stdexcept>

namespace testsupport {

namespace {

// Highest byte first: 258 is appended as 00 00 01 02.
void Be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

void Chunk(std::string& png, const char* type, const std::string& data) {
    Be32(png, static_cast<std::uint32_t>(data.size()));
    // The checksum covers type and data but not the length, so these two are joined first.
    std::string body = std::string(type, 4) + data;
    png += body;
    Be32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

std::string FlatPng(std::uint32_t width, std::uint32_t height) {
    std::string header;
    Be32(header, width);
    Be32(header, height);
    // The length is given because a plain literal would end at its first zero byte.
    header += std::string("\x08\x00\x00\x00\x00", 5);  // depth 8, greyscale, deflate, filter 0, no interlace

    // The rows deflated as they are made, never whole in memory.
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
    // One filter byte and one byte per pixel: width 3 makes 4 bytes.
    std::string row(width + 1, '\0');
    std::string idat;
    char out[1 << 16];
    // One round more than there are rows: with height 2, rounds 0 and 1 feed rows and round 2 only
    // finishes the stream.
    for (std::uint32_t y = 0; y <= height; ++y) {
        bool last = y == height;
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // A completely filled buffer means that deflate may hold more output, so it is called
        // again.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);

    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", idat);
    Chunk(png, "IEND", "");
    return png;
}

}  // namespace testsupport
