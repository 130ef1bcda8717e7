#pragma once

#include <cstddef>
#include <string>

namespace core {

// An outside service's reply as it arrives, held to a size cap. Given to
// libcurl as its write callback's data: a reply that would pass the cap
// stops the transfer (CURLE_WRITE_ERROR) whatever its transfer encoding,
// which CURLOPT_MAXFILESIZE does not do for a chunked one.
struct CappedReply {
    std::string data;
    std::size_t cap = 0;
    bool over = false;
};

// libcurl's CURLOPT_WRITEFUNCTION for a CappedReply.
std::size_t CollectCapped(char* data, std::size_t size, std::size_t n, void* reply);

}  // namespace core
