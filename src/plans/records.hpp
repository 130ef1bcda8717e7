#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "plans/record_decoder.hpp"

// The records that carry trips and lines between the database and the
// handlers of several loading-plan endpoints. Member names are the field
// names; a reply writes them in this order (KeyOrder::Inserted).
namespace plans {

// A trip as written.
struct lpplanStruct {
    int64_t Id = 0;
    std::string Tmrname;
    int64_t Tmrid = 0;
    int64_t Sort = 0;
    int64_t Sel = 0;
    int64_t Times = 0;
    std::string Ftname;
    int64_t Ftid = 0;
    double Maxweight = 0;
    double Sumweight = 0;
    int64_t Sumcowcount = 0;
    std::string Pastureid;
    std::string Display;
    int64_t Issplit = 0;
    std::string BeginTime;  // column begintime
};

// A trip line.
struct lpplandtl1 {
    int64_t Id = 0;
    int64_t Pastureid = 0;
    int64_t Lppid = 0;
    int64_t Barid = 0;
    std::string Barname;
    int64_t Fpdid = 0;
    int64_t Fttype = 0;
    double Lweight = 0;
    int64_t Sort = 0;
    int64_t Tmrid = 0;
    std::string Tmrname;
    int64_t Cowcount = 0;
    double Ccountradio = 0;
    std::string Background;
    double Lweighthis = 0;
};

// A line with its trip's capacity.
struct lpplandtlInfo : lpplandtl1 {
    double Maxweight = 0;
};

// The field tables of the records, for requests and replies alike.
const RecordDecoder<lpplanStruct>& LpplanStructDecoder();
const RecordDecoder<lpplandtl1>& Lpplandtl1Decoder();
const RecordDecoder<lpplandtlInfo>& LpplandtlInfoDecoder();

// The record as a reply writes it: its table's fields in order.
inline nlohmann::ordered_json RecordJson(const lpplanStruct& r) { return LpplanStructDecoder().Encode(r); }
inline nlohmann::ordered_json RecordJson(const lpplandtl1& r) { return Lpplandtl1Decoder().Encode(r); }
inline nlohmann::ordered_json RecordJson(const lpplandtlInfo& r) { return LpplandtlInfoDecoder().Encode(r); }

}  // namespace plans
