/*
 * Closes a reply's descriptor and sets its headers by linear search.
 */
#include "http/reply.hpp"

#include <strings.h>
#include <unistd.h>

namespace http {

ReplyFile::~ReplyFile() {
    if (fd >= 0) ::close(fd);
}

void Reply::SetHeader(std::string_view name, std::string_view value) {
    for (auto& h : headers) {
        // Equal sizes come first, as strncasecmp alone would accept a longer name beginning with
        // this one; a match keeps its old spelling.
        if (h.first.size() == name.size() && strncasecmp(h.first.data(), name.data(), name.size()) == 0) {
            h.second.assign(value.data(), value.size());
            return;
        }
    }
    if (headers.empty()) headers.reserve(8);  // the CORS headers alone are six
    headers.emplace_back(std::string(name), std::string(value));
}

}  // namespace http
