#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "plans/record_decoder.hpp"

// The request records of the trip edits. Member names are the field names; a
// reply writes a record's fields in this order (KeyOrder::Inserted).
namespace plans {

// One item of a trip reorder.
struct lpplanTrains {
    std::string Id;
    int64_t Sort = 0;
    std::string Pastureid;
};

// A trip to add.
struct ReqAddLpplan {
    std::string Id;
    std::string Tmrid;
    std::string TmrName;
    int64_t Sort = 0;
    int64_t Sel = 0;
    int64_t Times = 0;
    std::string Ftname;
    std::string Ftid;
    double Maxweight = 0;
    int64_t Sumcowcount = 0;
    std::string Pastureid;
    std::string Display;
    int64_t Issplit = 0;
    std::string BeginTime;
};

// A trip to add to the plan of one day.
struct ReqAddLpplanDay : ReqAddLpplan {
    std::string Date;
};

// The field tables of the records, for requests and replies alike.
const RecordDecoder<lpplanTrains>& LpplanTrainsDecoder();
const RecordDecoder<ReqAddLpplan>& ReqAddLpplanDecoder();
const RecordDecoder<ReqAddLpplanDay>& ReqAddLpplanDayDecoder();

// The record as a reply writes it: its table's fields in order.
inline nlohmann::ordered_json RecordJson(const ReqAddLpplan& r) { return ReqAddLpplanDecoder().Encode(r); }
inline nlohmann::ordered_json RecordJson(const ReqAddLpplanDay& r) { return ReqAddLpplanDayDecoder().Encode(r); }

}  // namespace plans
