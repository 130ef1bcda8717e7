#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/file_source.hpp"
#include "http/reply.hpp"

namespace http {

// Small files go out in one write; larger ones stream from the descriptor.
inline constexpr std::uint64_t kInlineFileBytes = 64 * 1024;

// The room of a usual head, kept by a connection between its responses.
inline constexpr std::size_t kKeptHeadBytes = 1024;

// A response ready to go: the head as bytes and the body, or (large files)
// the head and the file's descriptor, read piece by piece as it goes out. Each connection has one,
// used for one response at a time; between responses it keeps the room of a
// head alone, so that thousands of idle connections hold little.
struct Outgoing {
    std::string head;
    std::string body;
    std::optional<FileSource> file;  // a large file's body, sent after the head in pieces
    bool close = false;
    bool linger = false;  // a refused request: drain what the client still sends

    void Reset();
    // Once written: the file closed, large buffers given back.
    void Sent();
};

// The handler's reply as the response to a request of HTTP/`version`
// (`head`: a HEAD request, the length announced without the body). Throws
// for a reply that cannot be sent as it stands (a body on 204, a status past
// 999): the caller answers 500 instead.
void BuildResponse(Reply& reply, unsigned version, bool keepAlive, bool head, Outgoing& out);

// The server's own answer to a request it refuses before any handler sees
// it: plain text, and the connection closes after it.
void RefusalResponse(unsigned status, std::string_view text, Outgoing& out);

}  // namespace http
