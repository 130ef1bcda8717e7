// The JSON accessor of the request bodies: the depth check, the parse, the
// numbers read as doubles, the key lookups and texts every handler takes
// from its body and its "parammaps"; then the reply writer over the document
// and over the raw bytes as a text (invalid UTF-8 included).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "boundary/json_body.hpp"
#include "core/json_depth.hpp"
#include "core/json_writer.hpp"

namespace {

constexpr const char* kKeys[] = {"parammaps", "name", "id", "pastureid", "offset", "pagecount", "returntype",
                                 "orderby", "Id", "PARAMMAPS", ""};

void Read(const boundary::JsonBody& body) {
    for (const char* key : kKeys) {
        body.Has(key);
        body.Get(key);
        body.Text(key);
        body.Text(key, "fallback");
        body.Int(key, 7);
    }
    if (!body.IsObject()) return;
    for (const auto& [key, value] : body.value().items()) {
        body.Text(key);
        body.Int(key);
        boundary::ValueText(value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    // The streaming scan (bodies arrive in pieces) agrees with the whole one.
    core::JsonDepthScan scan;
    scan.Feed(text.substr(0, size / 2));
    scan.Feed(text.substr(size / 2));
    if (scan.TooDeep() != core::NestsTooDeep(text)) std::abort();

    boundary::JsonBody body(text);
    Read(body);
    boundary::JsonBody paramMaps(body.Get("parammaps"));
    Read(paramMaps);

    // What the writer writes reads back as JSON: the document, and any bytes as one text.
    std::string doc = core::json::Write(nlohmann::ordered_json(body.value()));
    if (!nlohmann::json::accept(doc)) std::abort();
    std::string inserted = core::json::Write(nlohmann::ordered_json(body.value()), core::json::KeyOrder::Inserted);
    if (!nlohmann::json::accept(inserted)) std::abort();
    std::string raw;
    core::json::AppendString(raw, text);
    if (!nlohmann::json::parse(raw, nullptr, false).is_string()) std::abort();
    boundary::ParseInt64(text);
    return 0;
}
