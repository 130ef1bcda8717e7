#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace http {

class Context;

// One "Range: bytes=..." of a file of `size` bytes. Several ranges, another
// unit or a malformed header ask for the whole file.
struct RangeAsk {
    enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};
RangeAsk ParseRange(std::string_view header, std::uint64_t size);

// An HTTP date in any of its three forms (IMF-fixdate, RFC 850, asctime).
std::optional<std::time_t> ParseHttpDate(std::string_view text);
// `t` as an IMF-fixdate ("Mon, 02 Jan 2006 15:04:05 GMT").
std::string FormatHttpDate(std::time_t t);

// Turns the file reply set on `c` into the answer to a conditional or
// byte-range request, by the file's modification time, which it sends as
// "Last-Modified" (with "Accept-Ranges: bytes"): 412 when If-Unmodified-Since
// is older than the file; for GET and HEAD, 304 when If-Modified-Since is not
// older than the file (a date still to come tells nothing and is ignored),
// 206 with Content-Range for one satisfiable range (unless If-Range names
// another version), 416 with "Content-Range: bytes */size" for one that is not.
void ApplyFileConditions(Context& c);

}  // namespace http
