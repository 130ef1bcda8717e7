/*
 * Decides from the request's head alone whether its body should be read: one check compares the
 * declared length with the route's limit, the other puts a copy of the head to the router.
 */
#include "http/head_admission.hpp"

#include "core/metrics.hpp"

namespace http {

bool LimitBodyToRoute(RequestParser& parser, const Router& router) {
    std::uint64_t limit = router.BodyLimit(parser.request());
    auto length = parser.content_length();
    if (length && *length > limit) {
        metrics::CountRefusal(metrics::Budget::Body);
        return false;
    }
    // Reached also when no length was declared: the parser's own limit then does the work.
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

}  // namespace http
