/*
 * Serves the files below a directory, or one fixed file, for GET and HEAD. A mount's name is first
 * checked as text, then opened beneath a root descriptor that both methods' handlers share. The
 * open file goes to the Context, and headers and conditions follow only once the reply holds a
 * file.
 */
#include "http/static_files.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "http/file_conditions.hpp"
#include "http/safe_path.hpp"

namespace http {

namespace {

// A mount's root directory, opened once it exists; files are opened beneath
// it by the kernel, which refuses any step (".." or a link) that leaves it.
class MountRoot {
public:
    explicit MountRoot(std::string root) : root_(std::move(root)) {}
    ~MountRoot() {
        int fd = fd_.load();
        if (fd >= 0) ::close(fd);
    }

    // The descriptor of `relative` under the root, or -1 (missing or outside).
    int Open(const std::string& relative) {
        if (!beneathSupported_.load()) return OpenByPath(relative);
        int dir = Dir();
        if (dir < 0) return -1;
        open_how how{};
        how.flags = O_RDONLY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
        // A kernel without openat2 answers ENOSYS: the cleared flag sends this mount's later opens
        // straight to the path lookup. Any other error is returned as -1.
        if (fd < 0 && errno == ENOSYS) {
            beneathSupported_ = false;
            return OpenByPath(relative);
        }
        return static_cast<int>(fd);
    }

private:
    int Dir() {
        int fd = fd_.load();
        if (fd >= 0) return fd;
        fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The failure is not remembered, so a root directory made later is found by the next
        // request.
        if (fd < 0) return -1;
        int expected = -1;
        // Two threads may both have opened the directory. One puts its descriptor in place of -1;
        // the other closes its own and returns `expected`, which the failed exchange set to the
        // winner's.
        if (!fd_.compare_exchange_strong(expected, fd)) {
            ::close(fd);
            return expected;
        }
        return fd;
    }

    int OpenByPath(const std::string& relative) {
        auto path = ResolveUnder(root_, relative);
        return path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    }

    std::string root_;
    std::atomic<int> fd_{-1};
    std::atomic<bool> beneathSupported_{true};
};

// What a request may name below a mount: no NUL, no ".." step, not absolute.
bool Acceptable(const std::string& relative) {
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    // Whole steps are compared: "a/.." is cut into "a" and ".." and refused, while "a..b" passes.
    // A trailing slash leaves an empty last step, which is allowed.
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (relative.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

void NoSniff(Context& c) { c.SetHeader("X-Content-Type-Options", "nosniff"); }

}  // namespace

void Static(RouterGroup& group, std::string_view prefix, const std::string& root, ServeRule rule) {
    auto mount = std::make_shared<MountRoot>(root);
    Handler serve = [mount, rule = std::move(rule)](Context& c) {
        std::string rel = c.Param("filepath");
        // One slash only: "//x" becomes "/x", which Acceptable refuses, and "/" becomes empty, a
        // 404.
        if (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
        int fd = Acceptable(rel) ? mount->Open(rel) : -1;
        if (fd < 0) {
            c.NotFound();
            return;
        }
        c.OpenedFile(fd, rel);
        if (!c.reply().file) return;  // not a regular file: 404
        NoSniff(c);
        if (rule) rule(c, rel);
        ApplyFileConditions(c);
    };
    std::string pattern(prefix);
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += "*filepath";
    group.HandleOnIoThread("GET", pattern, serve);
    group.HandleOnIoThread("HEAD", pattern, serve);
}

void StaticFile(RouterGroup& group, std::string_view path, const std::string& file) {
    Handler serve = [file](Context& c) {
        c.File(file);
        if (!c.reply().file) return;
        NoSniff(c);
        ApplyFileConditions(c);
    };
    group.HandleOnIoThread("GET", path, serve);
    group.HandleOnIoThread("HEAD", path, serve);
}

}  // namespace http
