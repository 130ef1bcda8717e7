#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "plans/redistribution/demand_halves.hpp"
#include "plans/records.hpp"
#include "plans/redistribution/redistribution_rule.hpp"

// After a change of a pen's weight in one shift: the change moved into one of
// the pen's lines of that shift, as plain computation.
namespace plans {

// One shift of the request: the pen's weight before and after the change.
struct ShiftItem {
    double Old = 0;
    double New = 0;
    int64_t Times = 0;
    std::string Ptid;  // "-1": the item changes nothing
    std::string Ptsid;
};

struct PenLineChange {
    size_t half = 0;       // index into the halves
    int64_t lineType = 0;  // the used weight the change is booked on
    lpplandtlInfo line;    // the line, Lweight after the change
    double change = 0;
    Direction direction = Direction::PutIn;
};

// The pen's lines of one demand row and line type in the item's shift, in
// the order of their trips (highest sort first).
using PenLineReader = std::function<std::vector<lpplandtlInfo>(const DemandHalf& half, int64_t lineType)>;

// The halves are handled main half first, then in their order. A half acts
// when it is of the item's shift and formula and its remaining demand M
// (now) and M - (New - Old) (before) call for a move. Of its lines (read only
// for a half that acts) one changes: for a put-in the first whose trip's
// capacity is above the pen's total T of those lines, by at most the capacity
// less T; for a take-out the first that is not empty. A half is matched with
// lines of its own line type and booked on it. The item ends with the first
// half that leaves no amount; what a half cannot place stays open.
std::vector<PenLineChange> PlanPenItem(const ShiftItem& item, std::span<const DemandHalf> halves,
                                       const PenLineReader& readLines);

}  // namespace plans
