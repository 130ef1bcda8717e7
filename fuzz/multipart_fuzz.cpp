// The multipart reader as a request's form reaches it: the boundary from the
// Content-Type, the body fed in the pieces the connection delivers, a memory
// budget small enough that files spill to temporary files; and the
// urlencoded reader over the same body, as forms and query strings take it.
//
// Input: a byte for the piece size, a byte for the memory budget, the
// Content-Type up to the first newline, then the body.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/context.hpp"
#include "http/multipart.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::size_t step = data[0] == 0 ? SIZE_MAX : data[0];
    const std::uint64_t budget = data[1] == 0 ? http::kFormMemoryBytes : std::uint64_t{data[1]} * 8;
    std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
    auto nl = input.find('\n');
    std::string_view type = input.substr(0, nl);
    std::string_view body = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

    for (bool strict : {false, true}) {
        try {
            http::ParseUrlEncoded(body, strict);
        } catch (const http::HttpError&) {
        }
    }

    if (!http::IsMultipartForm(type)) return 0;
    try {
        http::MultipartReader reader(http::MultipartBoundary(type), budget);
        for (std::size_t at = 0; at < body.size(); at += std::min(step, body.size() - at)) {
            reader.Feed(body.substr(at, std::min(step, body.size() - at)));
        }
        http::MultipartForm form = reader.Finish();
        for (const auto& [name, files] : form.Files) {
            for (const auto& f : files) {
                // What the form counted is what it kept, in memory or in its file.
                if (f.Bytes().size() != f.Size) std::abort();
            }
        }
    } catch (const http::HttpError&) {
        // Answered 400 with the reader's text.
    }
    return 0;
}
