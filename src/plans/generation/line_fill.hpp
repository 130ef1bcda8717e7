#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plans/records.hpp"

// The second half of plan generation as plain computation: how much of the
// open demand one trip takes, as pending lines and pending used-weight changes.
namespace plans {

// A trip with free room, as the trip statement gives it; its lines take the
// rest of their fields from the demand entries.
struct lpplanQueryInfo {
    int64_t Pastureid = 0;
    int64_t Lppid = 0;  // the trip id
    double Maxweight = 0;
    double Lweight = 0;  // loaded weight, raised by what the generation plans
    int64_t Sort = 0;
    int64_t Tmrid = 0;
    std::string Tmrname;
    int64_t Times = 0;
    int64_t Ftid = 0;
};

// A demand entry: Weight is the remaining demand, lowered by what is planned.
struct fpdetailQueryInfo : LinePen {
    int64_t Fpdid = 0;
    double Weight = 0;
    int64_t Fttypeid = 0;
    int64_t Times = 0;
    int64_t Ptid = 0;
};

// A pending change of one demand row's used weight.
struct upfpdetail {
    double insertlweight = 0;
    int64_t fttypeid = 0;
    int64_t fpdid = 0;
};

struct TripFill {
    std::vector<lpplandtl1> lines;
    std::vector<upfpdetail> changes;
};

// Gives the trip, in list order, the entries that `takes` accepts until it is
// full: each takes the whole of its remaining weight or the trip's free room.
// The line type is `lineType`, or the entry's Fttypeid when there is none.
// Weights below kNoWeightBelow (free room or demand) count as none.
TripFill FillTrip(lpplanQueryInfo& trip, std::vector<fpdetailQueryInfo>& entries,
                  const std::function<bool(const fpdetailQueryInfo&)>& takes, std::optional<int64_t> lineType);

}  // namespace plans
