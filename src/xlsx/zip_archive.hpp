#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"

typedef struct zip zip_t;

namespace xlsx {

// A workbook that cannot be used: not a zip, not a workbook, too large, broken.
class Error : public core::Error {
public:
    using core::Error::Error;
};

// Caps on what an archive may inflate to, so that a small upload cannot
// expand into memory without bound. Both count the bytes actually inflated,
// not the sizes the archive claims.
struct Limits {
    std::size_t maxEntryBytes = 128u << 20;
    std::size_t maxTotalBytes = 256u << 20;
    // What the rows of one sheet may hold: their cells (a far-right cell
    // fills the row up to it) and their texts (a shared string is copied
    // into every cell that names it) in bytes.
    std::size_t maxCells = 4u << 20;
    std::size_t maxTextBytes = 256u << 20;
};

// A zip archive read from memory. The bytes are kept by the archive.
class ZipArchive {
public:
    // Throws Error when the bytes are not a zip archive.
    ZipArchive(std::string bytes, Limits limits);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Hands the entry to `sink` as it inflates, in chunks, so that it is never
    // held whole; false when the archive has none of that name (names
    // compared without regard to case, as package part names are). Throws
    // Error when it cannot be read or passes a cap.
    bool Stream(std::string_view name, const std::function<void(std::string_view)>& sink);

private:
    std::string bytes_;
    Limits limits_;
    std::size_t total_ = 0;
    zip_t* zip_ = nullptr;
};

}  // namespace xlsx
