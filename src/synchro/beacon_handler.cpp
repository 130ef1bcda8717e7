/*
 * Serves two HTTP routes that hand an id to the serial reader through Positioning and store the
 * frame that comes back. The route values are parsed first, then Frame blocks until a frame
 * arrives or the link gives up, and only then does the store run, so a bad value or a timeout
 * writes nothing. Both routes can end in TagReading, and both hand their failures to Reply200.
 */
#include "synchro/beacon_handler.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "boundary/request_boundary.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "synchro/beacon_link.hpp"
#include "synchro/beacon_store.hpp"

namespace synchro {

namespace {

constexpr const char* kTimedOut = "超时";

// A route value: the whole text a decimal number in 32 bits.
std::optional<int32_t> RouteInteger(std::string_view text) {
    int32_t v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    // "12a" stops before the end, 2147483648 is out of range and "" holds no number; each gives
    // nullopt.
    if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
    return v;
}

int32_t RouteValue(boundary::Request& rq, const char* name) {
    auto v = RouteInteger(rq.context().Param(name));
    // The dereference below relies on Fail not returning, since an empty v has no value to read.
    if (!v) rq.Fail("", std::string(name) + " must be a whole number");
    return *v;
}

std::string Frame(boundary::Request& rq, int32_t id) {
    // The peer's own address: a forwarding header could claim any client.
    auto frame = Positioning().Exchange(id, rq.context().RemoteAddr());
    if (!frame) rq.Fail("", kTimedOut);
    return *frame;
}

// Every failure is answered HTTP 200 with reply code 500 and its text.
void Reply200(boundary::Request& rq, const boundary::StepFailed& f) { rq.reply().Response(200, core::ERROR, f.what()); }

void TagReading(boundary::Request& rq, int32_t id, int32_t limit) {
    const std::string frame = Frame(rq, id);
    auto value = savePointData(frame, limit);
    rq.Answer(200, core::SUCCESS, value);
}

}  // namespace

void ProcessHttp(http::Context& c) {
    boundary::Handle(
        c,
        [](boundary::Request& rq) {
            const int32_t id = RouteValue(rq, "id");
            const int32_t x = RouteValue(rq, "x");
            const int32_t y = RouteValue(rq, "y");
            // One negative coordinate is enough: /7/-1/20/ is a tag reading for id 7, placed at
            // its single nearest point.
            if (x < 0 || y < 0) return TagReading(rq, id, 1);
            const std::string frame = Frame(rq, id);
            auto text = saveData(frame, x, y);
            rq.Answer(200, core::SUCCESS, text);
        },
        Reply200);
}

void ProcessHttpCPS(http::Context& c) {
    boundary::Handle(
        c,
        [](boundary::Request& rq) {
            const int32_t id = RouteValue(rq, "id");
            const int32_t limit = RouteValue(rq, "limit");
            if (limit < 0) rq.Fail("", "limit must not be negative");
            TagReading(rq, id, limit);
        },
        Reply200);
}

}  // namespace synchro
