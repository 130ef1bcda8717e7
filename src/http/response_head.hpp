#pragma once

// Beast types: included by the server's own files alone.
#include <boost/beast/http/basic_file_body.hpp>
#include <boost/beast/http/message.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/file_span.hpp"
#include "http/reply.hpp"

namespace http {

// Small files go out in one write; larger ones stream from the descriptor.
inline constexpr std::uint64_t kInlineFileBytes = 64 * 1024;

using FileResponse = boost::beast::http::response<boost::beast::http::basic_file_body<FileSpan>>;

// A response ready to go: the head as bytes and the body, or (large files) a
// Beast message that streams from the descriptor. Each connection has one,
// used for one response at a time; its buffers keep their room between
// responses up to a limit.
struct Outgoing {
    std::string head;
    std::string body;
    std::optional<FileResponse> file;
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
