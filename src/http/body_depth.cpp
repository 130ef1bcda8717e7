#include "http/body_depth.hpp"

#include <strings.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/json_depth.hpp"
#include "core/reply_codes.hpp"
#include "http/envelope.hpp"

namespace http {

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

// Only a body that opens with an array or an object can nest; forms and
// uploads are passed over after their first byte.
bool BodyNestsTooDeep(const Context& c) {
    enum { kLeading, kJson, kOther } state = kLeading;
    core::JsonDepthScan scan;
    c.BodyStream().ForEachChunk([&](std::string_view chunk) {
        if (state == kLeading) {
            std::size_t i = 0;
            while (i < chunk.size() && IsBlank(chunk[i])) ++i;
            if (i == chunk.size()) return;
            state = chunk[i] == '[' || chunk[i] == '{' ? kJson : kOther;
        }
        if (state == kJson) scan.Feed(chunk);
    });
    return scan.TooDeep();
}

bool IsMultipart(const Context& c) {
    std::string type = c.Header("Content-Type");
    return type.size() >= 10 && strncasecmp(type.c_str(), "multipart/", 10) == 0;
}

}  // namespace

Handler BodyDepth() {
    return [](Context& c) {
        if (c.BodyStream().Size() == 0 || IsMultipart(c) || !BodyNestsTooDeep(c)) return c.Next();
        http::ReplyContext(c).Response(400, core::INVALID_PARAMS, std::string(core::kTooDeepText));
        c.Abort();
    };
}

}  // namespace http
