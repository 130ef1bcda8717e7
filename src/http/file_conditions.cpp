/*
 * Rewrites a finished 200 file reply according to the request's conditional and range headers. The
 * date check comes first and may end in 304; otherwise If-Range decides whether Range counts, and
 * ParseRange turns that header into an offset and length within the file.
 */
#include "http/file_conditions.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <cstdint>
#include <string>

#include "http/context.hpp"

namespace http {

namespace {

// The whole text must be digits: a sign, trailing characters or a value beyond 64 bits gives
// nullopt, which ParseRange treats as malformed.
std::optional<std::uint64_t> Number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

RangeAsk ParseRange(std::string_view header, std::uint64_t size) {
    RangeAsk whole;
    header = Trim(header);
    if (header.substr(0, 6) != "bytes=") return whole;
    std::string_view spec = Trim(header.substr(6));
    if (spec.find(',') != std::string_view::npos) return whole;
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    std::string_view from = Trim(spec.substr(0, dash));
    std::string_view to = Trim(spec.substr(dash + 1));
    RangeAsk out;
    out.kind = RangeAsk::Kind::Part;
    if (from.empty()) {  // "-n": the last n bytes
        auto n = Number(to);
        if (!n) return whole;
        if (*n == 0 || size == 0) return {RangeAsk::Kind::Unsatisfiable, 0, 0};
        // For size 1000, "-300" gives length 300 from 700, and "-5000" is cut to all 1000 bytes
        // from 0.
        out.length = std::min(*n, size);
        out.first = size - out.length;
        return out;
    }
    auto first = Number(from);
    if (!first) return whole;
    // An open end as in "500-" becomes the largest number, which the min with size - 1 below cuts
    // to the last byte.
    std::optional<std::uint64_t> last = to.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : Number(to);
    if (!last || *last < *first) return whole;
    if (*first >= size) return {RangeAsk::Kind::Unsatisfiable, 0, 0};
    out.first = *first;
    // Both ends are inclusive, hence the + 1: "900-1500" of 1000 bytes gives 999 - 900 + 1 = 100.
    // The check above ensures size is at least 1, so size - 1 cannot wrap.
    out.length = std::min(*last, size - 1) - *first + 1;
    return out;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
    // strptime needs a terminated string, which a view does not promise.
    const std::string s(Trim(text));
    for (const char* layout : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
        std::tm tm{};
        const char* end = strptime(s.c_str(), layout, &tm);
        // Text left over after the layout rejects the match; timegm reads the fields as UTC,
        // whatever the local zone.
        if (end && *end == '\0') return timegm(&tm);
    }
    return std::nullopt;
}

void ApplyFileConditions(Context& c, std::time_t modified) {
    Reply& reply = c.reply();
    if (!reply.file || reply.status != 200) return;
    reply.SetHeader("Accept-Ranges", "bytes");
    if (c.Method() != "GET" && c.Method() != "HEAD") return;
    // Without entity tags, If-None-Match never matches, and it overrides If-Modified-Since.
    if (!c.HasHeader("If-None-Match") && c.HasHeader("If-Modified-Since")) {
        auto since = ParseHttpDate(c.Header("If-Modified-Since"));
        // A date still to come says nothing about this file: it is ignored.
        if (since && *since <= std::time(nullptr) && modified <= *since) {
            reply.status = 304;
            reply.file.reset();
            reply.body.clear();
            return;
        }
    }
    if (!c.HasHeader("Range")) return;
    if (c.HasHeader("If-Range")) {
        auto version = ParseHttpDate(c.Header("If-Range"));
        // The date must match exactly, not merely be later; an entity tag does not parse as a date
        // and so also gets the whole file.
        if (!version || *version != modified) return;  // another version: the whole file
    }
    // Kept before the reply's size is overwritten with the part's length, because Content-Range
    // reports the full size.
    const std::uint64_t size = reply.file->size;
    RangeAsk ask = ParseRange(c.Header("Range"), size);
    if (ask.kind == RangeAsk::Kind::Whole) return;
    if (ask.kind == RangeAsk::Kind::Unsatisfiable) {
        reply.status = 416;
        reply.file.reset();
        reply.body.clear();
        reply.SetHeader("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    reply.status = 206;
    reply.file->offset = ask.first;
    reply.file->size = ask.length;
    // First 900 and length 100 of 1000 bytes give "bytes 900-999/1000".
    reply.SetHeader("Content-Range", "bytes " + std::to_string(ask.first) + "-" +
                                         std::to_string(ask.first + ask.length - 1) + "/" + std::to_string(size));
}

}  // namespace http
