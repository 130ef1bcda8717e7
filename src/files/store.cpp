/*
 * Turns configured save paths and row values into paths on disk, and makes, writes and removes
 * what lies there. SaveRoot gives a root, Relative joins subdirectory and name, and Contained
 * checks the result before a caller uses it. MakeSaveRoots has to run before uploads, because
 * PathCheck makes one level only. PathExists and PathCheck hand failures back as text, while
 * WriteReplacing and RemoveRegular throw.
 */
#include "files/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/console.hpp"
#include "core/error.hpp"
#include "core/file.hpp"
#include "core/setting.hpp"
#include "files/file_names.hpp"
#include "http/safe_path.hpp"

namespace files {

namespace {

// The error text of errno as the console and the clients read it.
std::string Reason(int err) {
    std::string text = std::strerror(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace

std::string SaveRoot(const std::string& savePath) {
    std::string root = setting::UnderProgram(savePath);
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

void MakeSaveRoots() {
    const auto& app = setting::AppSetting;
    for (const std::string* savePath : {&app.FileSavePath, &app.ImageSavePath, &app.ThumbnailSavePath}) {
        std::string root = SaveRoot(*savePath);
        try {
            file::MkDir(root);
        } catch (const core::Error& e) {
            throw core::StartupError(std::string("files: cannot make the save directory ") + root + ": " + e.what());
        }
    }
}

std::string Relative(std::string_view subdir, std::string_view name) {
    std::string out(subdir);
    while (!out.empty() && out.back() == '/') out.pop_back();
    if (!out.empty()) out += '/';
    out += name;
    return out;
}

std::optional<std::string> Contained(const std::string& root, std::string_view relative) {
    if (!StaysInside(relative)) return std::nullopt;
    // An empty subdirectory means the root itself, returned with its trailing "/".
    if (relative.empty()) return root;
    return http::ResolveUnder(root, relative);
}

Existence PathExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as missing.
    if (::stat(path.c_str(), &st) == 0) return {true, std::nullopt};
    if (errno == ENOENT) return {false, std::nullopt};
    return {false, "stat " + path + ": " + Reason(errno)};
}

std::optional<std::string> PathCheck(const std::string& path) {
    Existence e = PathExists(path);
    // An unreadable status is only printed here; mkdir is tried next, and its error is the one
    // returned.
    if (e.error) core::ConsoleLine("exist err " + *e.error);
    if (e.exists) return std::nullopt;
    core::ConsoleLine(path + "  目录不存在，重新创建");
    if (::mkdir(path.c_str(), 0777) != 0) {
        std::string err = "mkdir " + path + ": " + Reason(errno);
        core::ConsoleLine("Mkdir err " + err);
        return err;
    }
    return std::nullopt;
}

void WriteReplacing(const std::string& dir, const std::string& name, std::string_view bytes) {
    std::string target = dir + name;
    // In the same directory, since rename cannot cross file systems; mkstemp replaces the six X in
    // place. dir has to end with "/".
    std::string temp = dir + "." + name + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) throw core::Error("open " + target + ": " + Reason(errno));
    auto fail = [&](const char* what) {
        // Saved first, because close and unlink may overwrite errno.
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        throw core::Error(std::string(what) + " " + target + ": " + Reason(err));
    };
    if (!WriteAll(fd, bytes)) fail("write");
    // mkstemp makes 0600; stored files are read by whoever serves the directory.
    if (::fchmod(fd, 0644) != 0) fail("chmod");
    // close can report a write error that came late, so the old file is replaced only after it
    // succeeds.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        throw core::Error("close " + target + ": " + Reason(err));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        throw core::Error("rename " + target + ": " + Reason(err));
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked: after 4 of 10, the next call starts at offset 4
        // with 6 left.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void RemoveRegular(const std::string& path, std::string_view shown) {
    struct stat st {};
    // lstat looks at the link itself, so a link fails the regular-file test instead of having its
    // target judged.
    if (::lstat(path.c_str(), &st) != 0) throw core::Error("remove " + std::string(shown) + ": " + Reason(errno));
    if (!S_ISREG(st.st_mode)) throw core::Error("remove " + std::string(shown) + ": not a regular file");
    if (::unlink(path.c_str()) != 0) throw core::Error("remove " + std::string(shown) + ": " + Reason(errno));
}

}  // namespace files
