/*
 * Holds request bodies in memory or in a nameless temporary file, charging their bytes to budgets
 * shared between spools. Append starts in memory and moves to disk through Spill once the spool's
 * threshold or the memory budget is passed; an open fd_ marks that state, and later bytes go
 * straight to the file. What a spool has taken from a budget must be given back once, by Close,
 * Spill or the Take methods.
 */
#include "http/body_spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "core/error.hpp"

namespace http {

namespace {

[[noreturn]] void Fail(const char* what) {
    std::string text = what;
    text += ": ";
    text += std::strerror(errno);
    throw core::Error(text);
}

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // A write may accept fewer bytes than asked, so the loop moves on by what was taken and
        // retries after a signal.
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("write temporary file");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

bool ByteBudget::Take(std::uint64_t bytes) {
    std::uint64_t used = used_.load(std::memory_order_relaxed);
    do {
        // Testing bytes first keeps the subtraction from wrapping below zero. A failed exchange
        // reloads used, so the limit is checked again with the fresh value.
        if (bytes > limit_ || used > limit_ - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

SpoolBudgets& SharedSpoolBudgets() {
    static SpoolBudgets budgets;
    return budgets;
}

int OpenAnonymousTempFile() {
    std::error_code ec;
    std::string dir = std::filesystem::temp_directory_path(ec).string();
    if (ec || dir.empty()) dir = "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // File systems without O_TMPFILE: make a named file and unlink it at once.
    std::string path = dir + "/tmr-body-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) Fail("create temporary file");
    ::unlink(path.c_str());
    return fd;
}

BodySpool::~BodySpool() { Close(); }

// The source is left with no descriptor and zero counts, so its destructor gives nothing back
// twice.
BodySpool::BodySpool(BodySpool&& other) noexcept
    : budgets_(other.budgets_),
      memoryLimit_(other.memoryLimit_),
      memory_(std::exchange(other.memory_, std::string())),
      fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      onDisk_(std::exchange(other.onDisk_, 0)) {}

BodySpool& BodySpool::operator=(BodySpool&& other) noexcept {
    if (this != &other) {
        Close();
        budgets_ = other.budgets_;
        memoryLimit_ = other.memoryLimit_;
        memory_ = std::exchange(other.memory_, std::string());
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
        onDisk_ = std::exchange(other.onDisk_, 0);
    }
    return *this;
}

void BodySpool::Close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Must come before the swap, which sets the size to 0.
    budgets_->memory.Give(memory_.size());
    std::string().swap(memory_);
    budgets_->disk.Give(onDisk_);
    onDisk_ = 0;
}

void BodySpool::Append(const char* data, std::size_t size) {
    if (size == 0) return;
    // With 60000 bytes held and a limit of 65536, another 10000 don't fit: Spill charges 60000 to
    // disk, then 10000 follow.
    if (fd_ < 0 && memory_.size() + size <= memoryLimit_ && budgets_->memory.Take(size)) {
        memory_.append(data, size);
        size_ += size;
        return;
    }
    if (fd_ < 0) Spill();
    if (!budgets_->disk.Take(size)) throw SpoolFull();
    // Counted before the write, so that Close returns the charge even if writing throws.
    onDisk_ += size;
    WriteAll(fd_, data, size);
    size_ += size;
}

// From memory to a temporary file, with room on the disk budget for what is held.
void BodySpool::Spill() {
    if (!budgets_->disk.Take(memory_.size())) throw SpoolFull();
    onDisk_ += memory_.size();
    fd_ = OpenAnonymousTempFile();
    WriteAll(fd_, memory_.data(), memory_.size());
    // Memory is released after the file holds the bytes.
    budgets_->memory.Give(memory_.size());
    std::string().swap(memory_);
}

void BodySpool::ForEachChunk(const std::function<void(std::string_view)>& sink) const {
    if (fd_ < 0) {
        if (!memory_.empty()) sink(memory_);
        return;
    }
    std::string buf(1 << 16, '\0');
    off_t offset = 0;
    for (;;) {
        // Reading by offset leaves the descriptor's own position alone, so later appends still
        // land at the end.
        ssize_t n = ::pread(fd_, buf.data(), buf.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("read temporary file");
        }
        if (n == 0) return;
        sink(std::string_view(buf.data(), static_cast<std::size_t>(n)));
        offset += n;
    }
}

std::string BodySpool::TakeText() {
    budgets_->memory.Give(memory_.size());
    size_ = 0;
    return std::exchange(memory_, std::string());
}

int BodySpool::TakeFile() {
    // The charge ends here although the file lives on with its new owner.
    budgets_->disk.Give(onDisk_);
    onDisk_ = 0;
    size_ = 0;
    return std::exchange(fd_, -1);
}

std::string BodySpool::Text() const {
    if (fd_ < 0) return memory_;
    std::string out;
    out.reserve(size_);
    ForEachChunk([&](std::string_view chunk) { out.append(chunk); });
    return out;
}

}  // namespace http
