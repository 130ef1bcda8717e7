#include "http/reply.hpp"

#include <strings.h>
#include <unistd.h>

namespace http {

ReplyFile::~ReplyFile() {
    if (fd >= 0) ::close(fd);
}

void Reply::SetHeader(const std::string& name, const std::string& value) {
    for (auto& h : headers) {
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) {
            h.second = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

}  // namespace http
