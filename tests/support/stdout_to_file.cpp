/*
 * Swaps file descriptor 1 for the opened file and later puts the saved duplicate back, so output
 * written past stdio is captured too.
 */
#include "support/stdout_to_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace testsupport {

StdoutToFile::StdoutToFile(const std::string& path) {
    std::fflush(stdout);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    saved_ = ::dup(1);
    ::dup2(fd, 1);
    ::close(fd);
}

StdoutToFile::~StdoutToFile() { Restore(); }

void StdoutToFile::Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    // Resetting to -1 makes the destructor's call a no-op after an explicit Restore.
    saved_ = -1;
}

}  // namespace testsupport
