/*
 * Reads with pread at an offset kept here, so the descriptor's own position is neither used nor
 * moved.
 */
#include "http/file_source.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace http {

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1 and nothing to read, so the descriptor is closed once.
FileSource::FileSource(FileSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), offset_(other.offset_), left_(std::exchange(other.left_, 0)) {}

bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string& into) {
    into.resize(size);
    std::size_t done = 0;
    while (done < size) {
        ssize_t got = ::pread(fd, into.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended early; `into` keeps its full size although only part was
        // filled.
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool FileSource::Next(std::string& into, std::size_t most) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, most));
    if (!ReadAt(fd_, offset_, n, into)) return false;
    // Advanced only after a full read.
    offset_ += n;
    left_ -= n;
    return true;
}

}  // namespace http
