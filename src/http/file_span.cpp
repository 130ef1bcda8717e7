/*
 * Lets size() report the length given to reset(), or the file's own size after open(). Reads are
 * not cut at that length, so the reader must stop there itself.
 */
#include "http/file_span.hpp"

namespace http {

void FileSpan::reset(int fd, std::uint64_t offset, std::uint64_t length, error_code& ec) {
    file_.native_handle(fd);
    length_ = length;
    whole_ = false;
    file_.seek(offset, ec);
}

void FileSpan::open(char const* path, boost::beast::file_mode mode, error_code& ec) {
    whole_ = true;
    file_.open(path, mode, ec);
}

std::uint64_t FileSpan::size(error_code& ec) const {
    if (whole_) return file_.size(ec);
    ec = {};
    return length_;
}

}  // namespace http
