#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "db/session.hpp"
#include "plans/records.hpp"

// What the redistributions read and write of trips and lines, on the
// request's session and inside its transaction. Each throws db::DbError.
namespace plans {

// Every trip of the formula in every shift, highest sort first (Id, Times, Maxweight).
std::vector<lpplanStruct> FormulaTrips(db::Session& session, int64_t farm, int64_t formula);

// The farm's lines of those trips, highest sort first (Id, Lppid, Barid,
// Fpdid, Fttype, Lweight), locked until the transaction ends: the changes are
// computed from these weights.
std::vector<lpplandtl1> TripLines(db::Session& session, int64_t farm, std::span<const lpplanStruct> trips);

// The farm's lines of one demand row and line type in trips of the shift,
// highest trip sort first, each with its trip's capacity; locked likewise.
std::vector<lpplandtlInfo> PenLines(db::Session& session, int64_t farm, int64_t fpdid, int64_t lineType,
                                    int64_t times);

// Stores a line's new weight.
void WriteLineWeight(db::Session& session, double weight, int64_t lineId, int64_t farm);

}  // namespace plans
