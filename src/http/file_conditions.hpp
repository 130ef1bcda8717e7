#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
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

// Turns the file reply set on `c` (last modified at `modified`) into the
// answer to a conditional or byte-range GET or HEAD: 304 when
// If-Modified-Since is not older than the file (and not in the future); 206 with Content-Range for one
// satisfiable range (unless If-Range names another version); 416 with
// "Content-Range: bytes */size" for one that is not. Says "Accept-Ranges: bytes".
void ApplyFileConditions(Context& c, std::time_t modified);

}  // namespace http
