#pragma once

#include <string>

namespace testsupport {

// Standard output of this process goes to a file until Restore() or the
// destructor, stdio's pending bytes flushed first, so a test can read back
// exactly what was written.
class StdoutToFile {
public:
    explicit StdoutToFile(const std::string& path);
    ~StdoutToFile();
    StdoutToFile(const StdoutToFile&) = delete;
    StdoutToFile& operator=(const StdoutToFile&) = delete;

    void Restore();

private:
    int saved_ = -1;
};

}  // namespace testsupport
