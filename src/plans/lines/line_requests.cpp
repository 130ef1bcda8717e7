/*
 * Turns the JSON bodies of line removals and undos into records of plain text fields. Each record
 * type has a decoder that pairs a JSON name with a member; the two parsers check the outer shape
 * of the body, then hand its content to the decoder. No text is converted to a number here, so a
 * field that holds no valid number still passes this stage.
 */
#include "plans/lines/line_requests.hpp"

#include "plans/record_decoder.hpp"

namespace plans {

namespace {

// Built on the first call and shared by later ones; the initialization of a local static is
// thread-safe.
const RecordDecoder<ReqDelLpplandtl>& DelDecoder() {
    static const RecordDecoder<ReqDelLpplandtl> d = RecordDecoder<ReqDelLpplandtl>()
                                                        .Text("PastureId", &ReqDelLpplandtl::PastureId)
                                                        .Text("LpplandtlId", &ReqDelLpplandtl::LpplandtlId)
                                                        .Text("FtType", &ReqDelLpplandtl::FtType)
                                                        .Text("Lweight", &ReqDelLpplandtl::Lweight)
                                                        .Text("FpdId", &ReqDelLpplandtl::FpdId);
    return d;
}

// Returned by value because RestoreDecoder passes one to each of its two lists; both are then kept
// inside its own static.
RecordDecoder<lpplandtl> LineDecoder() {
    return RecordDecoder<lpplandtl>()
        .Text("Id", &lpplandtl::Id)
        .Text("Pastureid", &lpplandtl::Pastureid)
        .Text("Lppid", &lpplandtl::Lppid)
        .Text("Barid", &lpplandtl::Barid)
        .Text("Barname", &lpplandtl::Barname)
        .Text("Fpdid", &lpplandtl::Fpdid)
        .Text("Fttype", &lpplandtl::Fttype)
        .Text("Lweight", &lpplandtl::Lweight)
        .Text("Sort", &lpplandtl::Sort)
        .Text("Tmrid", &lpplandtl::Tmrid)
        .Text("Tmrname", &lpplandtl::Tmrname)
        .Text("Background", &lpplandtl::Background)
        .Text("Ccountradio", &lpplandtl::Ccountradio)
        .Text("Date", &lpplandtl::Date);
}

const RecordDecoder<ReqRestoreLpplandtl>& RestoreDecoder() {
    static const RecordDecoder<ReqRestoreLpplandtl> d = RecordDecoder<ReqRestoreLpplandtl>()
                                                            .List("Old", &ReqRestoreLpplandtl::Old, LineDecoder())
                                                            .List("New", &ReqRestoreLpplandtl::New, LineDecoder());
    return d;
}

}  // namespace

std::optional<std::vector<ReqDelLpplandtl>> ParseDelLpplandtl(std::string_view body) {
    auto doc = record_json::ParseBody(body);
    // The test for an empty result has to come first, since is_array() reads the parsed document.
    if (!doc || !doc->is_array()) return std::nullopt;
    std::vector<ReqDelLpplandtl> items(doc->size());
    for (size_t i = 0; i < doc->size(); ++i) {
        // One item that does not fit drops the items decoded before it too. An empty list is
        // accepted and gives an empty vector.
        if (!DelDecoder().Decode((*doc)[i], items[i])) return std::nullopt;
    }
    return items;
}

std::optional<ReqRestoreLpplandtl> ParseRestoreLpplandtl(std::string_view body) {
    auto doc = record_json::ParseBody(body);
    if (!doc || !doc->is_object()) return std::nullopt;
    ReqRestoreLpplandtl req;
    if (!RestoreDecoder().Decode(*doc, req)) return std::nullopt;
    return req;
}

}  // namespace plans
