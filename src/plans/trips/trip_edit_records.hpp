#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "plans/records.hpp"

// The request records of the trip edits. Member names are the field names; a
// reply writes a record's fields in this order (KeyOrder::Inserted).
namespace plans {

// One item of a trip reorder.
struct lpplanTrains {
    std::string Id;
    int64_t Sort = 0;
    std::string Pastureid;
};

// A trip to add: its ids as the texts sent, bound as numbers.
struct ReqAddLpplan : TripCommon {
    std::string Id;
    std::string Tmrid;
    std::string TmrName;
    std::string Ftid;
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
