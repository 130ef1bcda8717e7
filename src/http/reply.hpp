#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// An open file that a reply sends as its body; closed with the last owner.
struct ReplyFile {
    int fd = -1;
    std::uint64_t size = 0;    // the bytes sent
    std::uint64_t offset = 0;  // where they begin (a byte-range reply)
    std::time_t modified = 0;  // the file's modification time, for its validators

    ReplyFile(int fd, std::uint64_t size, std::time_t modified = 0) : fd(fd), size(size), modified(modified) {}
    ~ReplyFile();
    ReplyFile(const ReplyFile&) = delete;
    ReplyFile& operator=(const ReplyFile&) = delete;
};

// What a handler answers; the server turns it into the HTTP response.
struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool written = false;  // set once a handler has answered
    int code = 0;          // the reply code of an envelope reply (200 success); 0: no envelope
    // When set, the body is this file instead of `body` (static files, downloads).
    std::shared_ptr<ReplyFile> file;

    // Replaces a header of the same name (any case), else adds it at the end.
    void SetHeader(std::string_view name, std::string_view value);
};

}  // namespace http
