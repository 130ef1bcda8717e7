/*
 * Writes the files of one multipart form into the working directory under the last component of
 * their client names. UploadFiles collects the protected names once, then checks and writes the
 * files one at a time, so those ahead of a failing one are already on disk. Its failure replies
 * use HTTP 200 with an import error code in the envelope.
 */
#include "files/uploads_handler.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boundary/request_boundary.hpp"
#include "core/console.hpp"
#include "core/error.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "core/setting.hpp"
#include "files/file_names.hpp"
#include "http/context.hpp"
#include "http/multipart.hpp"

namespace files {

namespace {

// The names the multi-file upload never writes in the working directory.
std::vector<std::string> ProtectedNames() {
    std::vector<std::string> names;
    std::error_code ec;
    // On Linux this link leads to the running executable, whatever name it was started by; if it
    // can't be read, the list goes without that entry.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) names.push_back(exe.filename().string());
    for (const std::string* p : {&setting::ServerSetting.CrtPath, &setting::ServerSetting.KeyPath}) {
        // Reduced to the bare name because uploads are compared by their last component too.
        if (!p->empty()) names.push_back(LastComponent(*p));
    }
    return names;
}

// Writes one file of the multi-file upload in place, never through a link.
void WriteInPlace(const std::string& name, const http::UploadedFile& file) {
    // An existing file is emptied and overwritten; O_NOFOLLOW makes the open fail if the name is a
    // symbolic link.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw core::Error("open " + name + ": " + std::strerror(errno));
    // From the form's temporary file piece by piece: a large file never sits in memory.
    bool written = true;
    int err = 0;
    try {
        file.WriteTo(fd);
    } catch (const core::Error&) {
        // Saved at once, since the close below may change errno.
        err = errno;
        written = false;
    }
    // Some write errors show up only at close; one is reported here unless an earlier failure
    // already holds the cause.
    if (::close(fd) != 0 && written) {
        written = false;
        err = errno;
    }
    if (!written) throw core::Error("write " + name + ": " + std::strerror(err));
}

}  // namespace

void UploadFiles(http::Context& c) {
    boundary::Handle(c, [&](boundary::Request& rq) {
        logging::Info("UploadFiles ", c.ValuesText());
        const std::vector<http::UploadedFile>& files =
            rq.Step(200, core::ERROR_IMPORT_FAIL, [&]() -> const std::vector<http::UploadedFile>& { return c.FormFiles("upload"); });
        if (files.empty()) return rq.AnswerWith([&] { c.Data(200, "", std::string()); });
        std::vector<std::string> protectedNames = ProtectedNames();
        for (const http::UploadedFile& file : files) {
            std::string name = LastComponent(file.ClientName);
            core::ConsoleLine(name);
            if (!WritableInPlace(name, protectedNames)) {
                rq.Fail("", "invalid file name: " + name, 200, core::ERROR_IMPORT_FAIL);
            }
            rq.Step(200, core::ERROR_IMPORT_FAIL, [&] { WriteInPlace(name, file); });
        }
        rq.Answer(200, core::SUCCESS, "upload successful \n");
    });
}

}  // namespace files
