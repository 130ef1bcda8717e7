#include "plans/trips/trip_edit_records.hpp"

namespace plans {

namespace {

template <class T>
RecordDecoder<T> AddFields() {
    RecordDecoder<T> d;
    d.Text("Id", &T::Id)
        .Text("Tmrid", &T::Tmrid)
        .Text("TmrName", &T::TmrName)
        .Int("Sort", &T::Sort)
        .Int("Sel", &T::Sel)
        .Int("Times", &T::Times)
        .Text("Ftname", &T::Ftname)
        .Text("Ftid", &T::Ftid)
        .Float("Maxweight", &T::Maxweight)
        .Int("Sumcowcount", &T::Sumcowcount)
        .Text("Pastureid", &T::Pastureid)
        .Text("Display", &T::Display)
        .Int("Issplit", &T::Issplit)
        .Text("BeginTime", &T::BeginTime);
    return d;
}

}  // namespace

const RecordDecoder<lpplanTrains>& LpplanTrainsDecoder() {
    using T = lpplanTrains;
    static const RecordDecoder<T> d =
        RecordDecoder<T>().Text("Id", &T::Id).Int("Sort", &T::Sort).Text("Pastureid", &T::Pastureid);
    return d;
}

const RecordDecoder<ReqAddLpplan>& ReqAddLpplanDecoder() {
    static const RecordDecoder<ReqAddLpplan> d = AddFields<ReqAddLpplan>();
    return d;
}

const RecordDecoder<ReqAddLpplanDay>& ReqAddLpplanDayDecoder() {
    static const RecordDecoder<ReqAddLpplanDay> d =
        AddFields<ReqAddLpplanDay>().Text("Date", &ReqAddLpplanDay::Date);
    return d;
}

nlohmann::ordered_json RecordJson(const ReqAddLpplan& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["Id"] = r.Id;
    j["Tmrid"] = r.Tmrid;
    j["TmrName"] = r.TmrName;
    j["Sort"] = r.Sort;
    j["Sel"] = r.Sel;
    j["Times"] = r.Times;
    j["Ftname"] = r.Ftname;
    j["Ftid"] = r.Ftid;
    j["Maxweight"] = r.Maxweight;
    j["Sumcowcount"] = r.Sumcowcount;
    j["Pastureid"] = r.Pastureid;
    j["Display"] = r.Display;
    j["Issplit"] = r.Issplit;
    j["BeginTime"] = r.BeginTime;
    return j;
}

nlohmann::ordered_json RecordJson(const ReqAddLpplanDay& r) {
    nlohmann::ordered_json j = RecordJson(static_cast<const ReqAddLpplan&>(r));
    j["Date"] = r.Date;
    return j;
}

}  // namespace plans
