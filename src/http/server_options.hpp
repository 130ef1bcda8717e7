#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/router.hpp"

// What a server listens with and reads at most: the server, its listeners and
// their sessions each take them.
namespace http {

inline constexpr std::size_t kMaxHeaderBytes = 1u << 20;
// The largest body of any route; each route's own limit is Router::BodyLimit.
inline constexpr std::uint64_t kMaxBodyBytes = kFormBodyBytes;

struct ServerOptions {
    std::string host;             // empty: every interface
    unsigned short port = 0;      // 0: a free port (tests)
    std::chrono::seconds readTimeout{0};   // 0: none
    std::chrono::seconds writeTimeout{0};  // 0: none
    bool tls = false;
    std::string certFile;         // PEM certificate chain
    std::string keyFile;          // PEM private key
    std::size_t ioThreads = 0;    // 0: one per core
    bool countRequests = true;    // into the process's metrics
};

}  // namespace http
