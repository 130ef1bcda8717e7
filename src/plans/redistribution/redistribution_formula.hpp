#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "plans/redistribution/demand_halves.hpp"
#include "plans/records.hpp"
#include "plans/redistribution/redistribution_rule.hpp"

// After a formula edit: the change of each pen's remaining demand moved into
// the lines of the formula's trips, as plain computation over the trips and
// their lines held in memory.
namespace plans {

// One line whose weight a pair changed, in the order the changes are made.
struct LineChange {
    size_t line = 0;  // index into the lines
    size_t trip = 0;  // index into the trips
    int64_t fpdid = 0;
    int64_t lineType = 0;  // the half's line type: the used weight the change is booked on
    double change = 0;     // kilograms added (negative: taken)
    double weight = 0;     // the line's weight after the change
    Direction direction = Direction::PutIn;
};

// For each before-half, for each after-half, in their orders: a pair acts when
// both are the same half (row id and line type) of the same shift and their
// remaining demands differ. It walks the trips in order (highest sort first);
// a put-in passes over trips whose loaded weight (all lines) reaches their
// capacity, a take-out over empty trips; in each trip it changes the first
// line of the half's own row and line type (a take-out passes over lines of
// 0 kg) until the amount is used up. `trips` carries Id and Maxweight; `lines`
// carries Lppid, Fpdid, Fttype and Lweight and is changed in place, so that
// later pairs see the earlier ones' changes.
std::vector<LineChange> RedistributeFormula(std::span<const DemandHalf> before, std::span<const DemandHalf> after,
                                            std::span<const lpplanStruct> trips, std::vector<lpplandtl1>& lines);

}  // namespace plans
