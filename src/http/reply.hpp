#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace http {

// An open file that a reply sends as its body; closed with the last owner.
struct ReplyFile {
    int fd = -1;
    std::uint64_t size = 0;

    ReplyFile(int fd, std::uint64_t size) : fd(fd), size(size) {}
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
    // When set, the body is this file instead of `body` (static files, downloads).
    std::shared_ptr<ReplyFile> file;

    void SetHeader(const std::string& name, const std::string& value);
};

}  // namespace http
