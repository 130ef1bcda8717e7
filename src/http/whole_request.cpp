#include "http/whole_request.hpp"

namespace http {

bool LimitBodyToRoute(RequestParser& parser, const Router& router) {
    std::uint64_t limit = router.BodyLimit(parser.request());
    auto length = parser.content_length();
    if (length && *length > limit) return false;
    parser.LimitBody(limit);
    return true;
}

std::optional<std::size_t> ParseWholeRequest(RequestParser& parser, boost::asio::const_buffer bytes,
                                             const Router& router) {
    boost::beast::error_code ec;
    std::size_t used = parser.put(bytes, ec);
    if (ec || !parser.is_header_done()) return std::nullopt;
    if (!parser.is_done()) {
        if (parser.ExpectsContinue() || !LimitBodyToRoute(parser, router)) return std::nullopt;
        parser.eager(true);
        used += parser.put(bytes + used, ec);
        if (ec || !parser.is_done()) return std::nullopt;
    }
    return used;
}

}  // namespace http
