// The request-record decoder of the loading plans: every record table the
// handlers decode their bodies (or their "parammaps") with, the lists of the
// line removal and undo, and the request numbers read from the decoded texts.
// A decoded record, encoded as a reply writes it, decodes to the same record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json_writer.hpp"
#include "plans/lines/line_requests.hpp"
#include "plans/record_decoder.hpp"
#include "plans/records.hpp"
#include "plans/request_numbers.hpp"
#include "plans/trips/trip_edit_records.hpp"

namespace {

using plans::record_json::Json;

void Numbers(const std::string& text) {
    plans::RequestNumber(text);
    plans::RequestInteger(text);
    plans::LineTypeOf(text);
}

template <class T>
void RoundTrip(const plans::RecordDecoder<T>& decoder, const Json& value) {
    T record{};
    if (!decoder.Decode(value, record)) return;
    std::string written = core::json::Write(decoder.Encode(record), core::json::KeyOrder::Inserted);
    auto again = decoder.Parse(written);
    if (!again) std::abort();
    // Compared as JSON values: -0 reads back as 0, which is the same number.
    std::string rewritten = core::json::Write(decoder.Encode(*again), core::json::KeyOrder::Inserted);
    if (nlohmann::json::parse(rewritten) != nlohmann::json::parse(written)) std::abort();
}

void Records(const Json& value) {
    RoundTrip(plans::LpplanStructDecoder(), value);
    RoundTrip(plans::Lpplandtl1Decoder(), value);
    RoundTrip(plans::LpplandtlInfoDecoder(), value);
    RoundTrip(plans::LpplanTrainsDecoder(), value);
    RoundTrip(plans::ReqAddLpplanDecoder(), value);
    RoundTrip(plans::ReqAddLpplanDayDecoder(), value);
    if (value.is_array()) {
        for (const auto& item : value) RoundTrip(plans::LpplanTrainsDecoder(), item);
    }
    plans::ReqAddLpplanDay day{};
    if (plans::ReqAddLpplanDayDecoder().Decode(value, day)) {
        for (const std::string* text : {&day.Id, &day.Tmrid, &day.Ftid, &day.Pastureid, &day.Date}) Numbers(*text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto doc = plans::record_json::ParseBody(body);
    if (doc) {
        Records(*doc);
        // The trip edits take the record from "parammaps", itself JSON text or a value.
        if (doc->is_object() && doc->contains("parammaps")) {
            const Json& inner = (*doc)["parammaps"];
            if (inner.is_string()) {
                if (auto parsed = plans::record_json::ParseBody(inner.get<std::string>())) Records(*parsed);
            } else {
                Records(inner);
            }
        }
    }
    if (auto removals = plans::ParseDelLpplandtl(body)) {
        for (const auto& r : *removals) {
            Numbers(r.LpplandtlId);
            Numbers(r.Lweight);
            Numbers(r.FtType);
        }
    }
    if (auto restore = plans::ParseRestoreLpplandtl(body)) {
        for (const auto* lines : {&restore->Old, &restore->New}) {
            for (const auto& l : *lines) {
                Numbers(l.Lweight);
                Numbers(l.Sort);
                Numbers(l.Ccountradio);
            }
        }
    }
    return 0;
}
