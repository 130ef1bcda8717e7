#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The first half of plan generation as plain computation: the open demand
// reduced by the free room of the existing trips, then the walk over the
// mixers that decides which new trips are made.
namespace plans {

// A formula of the farm, main or supplement.
struct Formula {
    int64_t Id = 0;
    std::string Ccname;
    std::string Cname;  // column tname
};

// A mixer with its capacity per load.
struct tmrStruct {
    int64_t Id = 0;
    std::string Tname;
    double Maxstirfeed = 0;
};

// An existing trip with the sum of its line weights.
struct lpplanList {
    int64_t Tmrid = 0;
    int64_t Times = 0;
    int64_t Ftid = 0;
    double Maxweight = 0;
    double Lweight = 0;
};

// The open demand of a formula (Temid) in a shift.
struct fpdetailWeight {
    int64_t Times = 0;
    double Weight = 0;
    int64_t Pastureid = 0;
    int64_t Ptid = 0;
    int64_t Ptsid = 0;
    int64_t Cowcount = 0;
    int64_t Temid = 0;
};

// Subtracts from each entry the free room of the trips of its shift whose
// formula is the entry's Ptid or Ptsid (an overloaded trip adds to it).
void ReduceByFreeRoom(std::vector<fpdetailWeight>& demand, std::span<const lpplanList> trips);

// One walk of the demand over the mixers in list order: each mixer with
// capacity above 0 takes a trip and its capacity off the weight; the walk
// stops after the first mixer that leaves the weight below 0 and starts again
// from the first mixer while weight is left. Gives the mixers' positions, one
// per trip; `overLimit` when more than `limit` trips would be needed.
struct TripWalk {
    std::vector<size_t> mixers;
    bool overLimit = false;
};
TripWalk WalkMixers(double weight, std::span<const double> capacities, size_t limit);

// A trip to make: shift, positions in the formula and mixer lists, the trip's formula.
struct PlannedTrip {
    int64_t times = 0;
    size_t formula = 0;
    size_t mixer = 0;
    int64_t ftid = 0;
};
struct TripPlan {
    std::vector<PlannedTrip> trips;  // by shift, then in the order they are made
    bool overLimit = false;
};

// The most new trips that one generation makes.
inline constexpr size_t kMaxNewTrips = 1000;

// The new trips of shifts 1 to `shifts` for the reduced demand: per shift, per
// formula in list order, the walk of the formula's entry. The trip's formula is
// the entry's Ptid, or its Ptsid when Ptid is 0.
TripPlan PlanTrips(std::span<const Formula> formulas, std::span<const tmrStruct> mixers, int64_t shifts,
                   std::span<const fpdetailWeight> demand, size_t limit = kMaxNewTrips);

}  // namespace plans
