#pragma once

// Beast types: included by the server's own files alone.
#include <boost/beast/core/file_base.hpp>
#include <boost/beast/core/file_posix.hpp>
#include <cstdint>

namespace http {

// A file for Beast's file body that gives `length` bytes from `offset` on:
// the body of a byte-range reply (the whole file when offset is 0 and length its size).
class FileSpan {
public:
    using error_code = boost::beast::error_code;

    FileSpan() = default;
    FileSpan(FileSpan&&) = default;
    FileSpan& operator=(FileSpan&&) = default;

    // Takes the descriptor and seeks it to `offset`.
    void reset(int fd, std::uint64_t offset, std::uint64_t length, error_code& ec);

    bool is_open() const { return file_.is_open(); }
    void close(error_code& ec) { file_.close(ec); }
    void open(char const* path, boost::beast::file_mode mode, error_code& ec);
    std::uint64_t size(error_code& ec) const;
    std::uint64_t pos(error_code& ec) const { return file_.pos(ec); }
    void seek(std::uint64_t offset, error_code& ec) { file_.seek(offset, ec); }
    std::size_t read(void* buffer, std::size_t n, error_code& ec) { return file_.read(buffer, n, ec); }
    std::size_t write(void const* buffer, std::size_t n, error_code& ec) { return file_.write(buffer, n, ec); }

private:
    boost::beast::file_posix file_;
    std::uint64_t length_ = 0;
    bool whole_ = true;  // opened by path: its own size
};

}  // namespace http
