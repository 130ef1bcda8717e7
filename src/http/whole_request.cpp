/*
 * Parses a request already held in one buffer: head first, then the route's body limit and
 * admission, and the body only after both pass. The result is the bytes used, or nullopt when the
 * request is incomplete, malformed, refused or expects a "100 Continue".
 */
#include "http/whole_request.hpp"

namespace http {

bool LimitBodyToRoute(RequestParser& parser, const Router& router) {
    std::uint64_t limit = router.BodyLimit(parser.request());
    auto length = parser.content_length();
    // A chunked body declares no length; the parser's own limit stops it while it is read.
    if (length && *length > limit) return false;
    parser.LimitBody(limit);
    return true;
}

std::shared_ptr<Context> RefusedHead(const Request& read, const Router& router, const std::string& remote, bool tls) {
    Request head;
    head.method = read.method;
    head.target = read.target;
    head.headers = read.headers;
    head.remoteAddr = remote;
    head.tls = tls;
    try {
        auto context = std::make_shared<Context>(std::move(head));
        if (!router.AdmitHead(*context)) return context;
    } catch (const HttpError&) {
    }
    return nullptr;
}

std::optional<std::size_t> ParseWholeRequest(RequestParser& parser, boost::asio::const_buffer bytes,
                                             const Router& router) {
    boost::beast::error_code ec;
    std::size_t used = parser.put(bytes, ec);
    if (ec || !parser.is_header_done()) return std::nullopt;
    if (!parser.is_done()) {
        if (parser.ExpectsContinue() || !LimitBodyToRoute(parser, router) ||
            RefusedHead(parser.request(), router, {}, false)) {
            return std::nullopt;
        }
        parser.eager(true);
        // Parsing resumes behind the head: 200 bytes of head and 50 of body give 250.
        used += parser.put(bytes + used, ec);
        if (ec || !parser.is_done()) return std::nullopt;
    }
    return used;
}

}  // namespace http
