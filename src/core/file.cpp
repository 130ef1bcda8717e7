/*
 * Turns stat, mkdir and open into yes/no checks and into calls that throw core::Error with the
 * path and the errno text. MustOpen ties them together: it refuses a directory whose lookup is
 * denied, makes a missing one through IsNotExistMkDir, then opens the file through Open.
 */
#include "core/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error.hpp"

namespace file {

namespace {

int StatErrno(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
}

}  // namespace

bool CheckNotExist(const std::string& path) { return StatErrno(path) == ENOENT; }

bool CheckPermission(const std::string& path) { return StatErrno(path) == EACCES; }

void MkDir(const std::string& path) {
    std::string partial;
    size_t pos = 0;
    // Each turn takes a longer prefix, parents first: "/a/b" gives "/a", then "/a/b". Searching
    // from pos + 1 skips a leading slash, and EEXIST passes because parents may already be there.
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            throw core::Error("mkdir " + partial + ": " + std::strerror(errno));
        }
    }
}

void IsNotExistMkDir(const std::string& path) {
    if (CheckNotExist(path)) MkDir(path);
}

int Open(const std::string& name, int flags, int permissions) {
    int fd = ::open(name.c_str(), flags | O_CLOEXEC, permissions);
    if (fd < 0) throw core::Error("open " + name + ": " + std::strerror(errno));
    return fd;
}

int MustOpen(const std::string& name, const std::string& directory) {
    if (CheckPermission(directory)) {
        throw core::Error("file.CheckPermission Permission denied src: " + directory);
    }
    try {
        IsNotExistMkDir(directory);
    } catch (const core::Error& e) {
        throw core::Error("file.IsNotExistMkDir src: " + directory + ", err: " + e.what());
    }
    try {
        // The two are joined as they stand, so directory must bring its own trailing slash.
        return Open(directory + name, O_APPEND | O_CREAT | O_RDWR, 0644);
    } catch (const core::Error& e) {
        throw core::Error(std::string("Fail to OpenFile :") + e.what());
    }
}

}  // namespace file
