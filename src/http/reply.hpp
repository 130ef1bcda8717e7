#pragma once

#include <string>
#include <utility>
#include <vector>

namespace http {

// What a handler answers; the server turns it into the HTTP response.
struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool written = false;  // set once a handler has answered

    void SetHeader(const std::string& name, const std::string& value);
};

}  // namespace http
