#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "db/row_decoder.hpp"
#include "plans/record_decoder.hpp"

// The records that carry trips and lines between the database and the
// handlers of several loading-plan endpoints. Member names are the field
// names; a reply writes them in this order (KeyOrder::Inserted).
namespace plans {

// What a trip carries both as written and as sent to be added.
struct TripCommon {
    int64_t Sort = 0;
    int64_t Sel = 0;
    int64_t Times = 0;
    std::string Ftname;
    double Maxweight = 0;
    int64_t Sumcowcount = 0;
    std::string Pastureid;
    std::string Display;
    int64_t Issplit = 0;
    std::string BeginTime;  // column begintime
};

// A trip as written.
struct lpplanStruct : TripCommon {
    int64_t Id = 0;
    std::string Tmrname;
    int64_t Tmrid = 0;
    int64_t Ftid = 0;
    double Sumweight = 0;
};

// The pen a line feeds, as both the line and the demand entry it is made from carry it.
struct LinePen {
    int64_t Barid = 0;
    std::string Barname;
    int64_t Cowcount = 0;
    double Ccountradio = 0;
    std::string Background;
};

// A trip line.
struct lpplandtl1 : LinePen {
    int64_t Id = 0;
    int64_t Pastureid = 0;
    int64_t Lppid = 0;
    int64_t Fpdid = 0;
    int64_t Fttype = 0;
    double Lweight = 0;
    int64_t Sort = 0;
    int64_t Tmrid = 0;
    std::string Tmrname;
    double Lweighthis = 0;
};

// A line with its trip's capacity.
struct lpplandtlInfo : lpplandtl1 {
    double Maxweight = 0;
};

// The common fields of a trip's table, in two runs around the ones whose kind
// differs between the forms: its shift and formula name, then (after the
// formula id and the capacity) the rest.
template <class T>
RecordDecoder<T>& TripShiftFields(RecordDecoder<T>& d) {
    return d.Int("Sort", &T::Sort).Int("Sel", &T::Sel).Int("Times", &T::Times).Text("Ftname", &T::Ftname);
}
template <class T>
RecordDecoder<T>& TripTailFields(RecordDecoder<T>& d) {
    return d.Int("Sumcowcount", &T::Sumcowcount)
        .Text("Pastureid", &T::Pastureid)
        .Text("Display", &T::Display)
        .Int("Issplit", &T::Issplit)
        .Text("BeginTime", &T::BeginTime);
}

// The field tables of the records, for requests and replies alike.
const RecordDecoder<lpplanStruct>& LpplanStructDecoder();
const RecordDecoder<lpplandtl1>& Lpplandtl1Decoder();
const RecordDecoder<lpplandtlInfo>& LpplandtlInfoDecoder();

// The line columns of a statement, each under its field's name in lower case
// (those it lacks read 0 or "").
const db::RowDecoder<lpplandtl1>& LineRows();
const db::RowDecoder<lpplandtlInfo>& LineInfoRows();

// The record as a reply writes it: its table's fields in order.
inline nlohmann::ordered_json RecordJson(const lpplanStruct& r) { return LpplanStructDecoder().Encode(r); }
inline nlohmann::ordered_json RecordJson(const lpplandtl1& r) { return Lpplandtl1Decoder().Encode(r); }
inline nlohmann::ordered_json RecordJson(const lpplandtlInfo& r) { return LpplandtlInfoDecoder().Encode(r); }

}  // namespace plans
