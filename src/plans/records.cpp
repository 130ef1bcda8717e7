#include "plans/records.hpp"

namespace plans {

namespace {

// The line fields, for the line and for the line with its trip's capacity.
template <class T>
RecordDecoder<T> LineFields() {
    RecordDecoder<T> d;
    d.Int("Id", &T::Id)
        .Int("Pastureid", &T::Pastureid)
        .Int("Lppid", &T::Lppid)
        .Int("Barid", &T::Barid)
        .Text("Barname", &T::Barname)
        .Int("Fpdid", &T::Fpdid)
        .Int("Fttype", &T::Fttype)
        .Float("Lweight", &T::Lweight)
        .Int("Sort", &T::Sort)
        .Int("Tmrid", &T::Tmrid)
        .Text("Tmrname", &T::Tmrname)
        .Int("Cowcount", &T::Cowcount)
        .Float("Ccountradio", &T::Ccountradio)
        .Text("Background", &T::Background)
        .Float("Lweighthis", &T::Lweighthis);
    return d;
}

void LineJson(nlohmann::ordered_json& j, const lpplandtl1& r) {
    j["Id"] = r.Id;
    j["Pastureid"] = r.Pastureid;
    j["Lppid"] = r.Lppid;
    j["Barid"] = r.Barid;
    j["Barname"] = r.Barname;
    j["Fpdid"] = r.Fpdid;
    j["Fttype"] = r.Fttype;
    j["Lweight"] = r.Lweight;
    j["Sort"] = r.Sort;
    j["Tmrid"] = r.Tmrid;
    j["Tmrname"] = r.Tmrname;
    j["Cowcount"] = r.Cowcount;
    j["Ccountradio"] = r.Ccountradio;
    j["Background"] = r.Background;
    j["Lweighthis"] = r.Lweighthis;
}

}  // namespace

const RecordDecoder<lpplanStruct>& LpplanStructDecoder() {
    using T = lpplanStruct;
    static const RecordDecoder<T> d = RecordDecoder<T>()
                                          .Int("Id", &T::Id)
                                          .Text("Tmrname", &T::Tmrname)
                                          .Int("Tmrid", &T::Tmrid)
                                          .Int("Sort", &T::Sort)
                                          .Int("Sel", &T::Sel)
                                          .Int("Times", &T::Times)
                                          .Text("Ftname", &T::Ftname)
                                          .Int("Ftid", &T::Ftid)
                                          .Float("Maxweight", &T::Maxweight)
                                          .Float("Sumweight", &T::Sumweight)
                                          .Int("Sumcowcount", &T::Sumcowcount)
                                          .Text("Pastureid", &T::Pastureid)
                                          .Text("Display", &T::Display)
                                          .Int("Issplit", &T::Issplit)
                                          .Text("BeginTime", &T::BeginTime);
    return d;
}

const RecordDecoder<lpplandtl1>& Lpplandtl1Decoder() {
    static const RecordDecoder<lpplandtl1> d = LineFields<lpplandtl1>();
    return d;
}

const RecordDecoder<lpplandtlInfo>& LpplandtlInfoDecoder() {
    static const RecordDecoder<lpplandtlInfo> d =
        LineFields<lpplandtlInfo>().Float("Maxweight", &lpplandtlInfo::Maxweight);
    return d;
}

nlohmann::ordered_json RecordJson(const lpplanStruct& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["Id"] = r.Id;
    j["Tmrname"] = r.Tmrname;
    j["Tmrid"] = r.Tmrid;
    j["Sort"] = r.Sort;
    j["Sel"] = r.Sel;
    j["Times"] = r.Times;
    j["Ftname"] = r.Ftname;
    j["Ftid"] = r.Ftid;
    j["Maxweight"] = r.Maxweight;
    j["Sumweight"] = r.Sumweight;
    j["Sumcowcount"] = r.Sumcowcount;
    j["Pastureid"] = r.Pastureid;
    j["Display"] = r.Display;
    j["Issplit"] = r.Issplit;
    j["BeginTime"] = r.BeginTime;
    return j;
}

nlohmann::ordered_json RecordJson(const lpplandtl1& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    LineJson(j, r);
    return j;
}

nlohmann::ordered_json RecordJson(const lpplandtlInfo& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    LineJson(j, r);
    j["Maxweight"] = r.Maxweight;
    return j;
}

}  // namespace plans
