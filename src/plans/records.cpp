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

}  // namespace plans
