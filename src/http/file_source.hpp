#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace http {

// `size` bytes of `fd` from `offset` on, in place of what `into` held; false
// when the file cannot be read or ends before.
bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string& into);

// The body of a large file reply: `length` bytes of a descriptor from
// `offset` on (a byte range, or the whole file), read piece by piece as the
// connection sends them. Owns the descriptor.
class FileSource {
public:
    FileSource(int fd, std::uint64_t offset, std::uint64_t length) : fd_(fd), offset_(offset), left_(length) {}
    ~FileSource();
    FileSource(FileSource&& other) noexcept;
    FileSource& operator=(FileSource&&) = delete;
    FileSource(const FileSource&) = delete;

    std::uint64_t Left() const { return left_; }
    // The next piece, at most `most` bytes, in place of what `into` held;
    // false when the file cannot be read (or ended before its length).
    bool Next(std::string& into, std::size_t most);

private:
    int fd_ = -1;
    std::uint64_t offset_ = 0;
    std::uint64_t left_ = 0;
};

}  // namespace http
