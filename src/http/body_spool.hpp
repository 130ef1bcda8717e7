#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace http {

// A request body as it arrives: in memory up to a threshold, then in an
// unlinked temporary file, so that a large upload never sits whole in memory
// and its bytes vanish with the descriptor on every path.
class BodySpool {
public:
    static constexpr std::size_t kMemoryLimit = 4u << 20;

    BodySpool() = default;
    ~BodySpool();
    BodySpool(BodySpool&& other) noexcept;
    BodySpool& operator=(BodySpool&& other) noexcept;
    BodySpool(const BodySpool&) = delete;
    BodySpool& operator=(const BodySpool&) = delete;

    // Throws core::Error when the temporary file cannot be made or written.
    void Append(const char* data, std::size_t size);
    std::uint64_t Size() const { return size_; }
    bool Spilled() const { return fd_ >= 0; }

    // The whole body as text (reads the file back when it spilled).
    std::string Text() const;
    // Hands the body to `sink` in order, chunk by chunk, without holding it whole.
    void ForEachChunk(const std::function<void(std::string_view)>& sink) const;

private:
    void Close() noexcept;

    std::string memory_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// A temporary file under the system's temporary directory, opened for
// reading and writing and already unlinked. Throws core::Error.
int OpenAnonymousTempFile();

}  // namespace http
