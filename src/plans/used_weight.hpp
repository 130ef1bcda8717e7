#pragma once

#include <cstdint>
#include <string>

#include "db/session.hpp"

namespace plans {

// The demand table a used-weight update books on: the base rows or those of the plan of one day.
enum class DemandTable { Base, Date };

// The statement on `fpdetail` or `fpdetaildate`: eight parameters, line type,
// d, d, line type, d, d, farm, demand row id. Type 1 moves ptuse by d, type 0
// ptsuse; a result below 0 is stored as 0; any other type changes neither.
const std::string& UsedWeightSql(DemandTable table);

// Books a change of d kilograms of the lines of one demand row on its used
// weights, on the caller's session (inside its transaction when it has one).
// A row of the day table is addressed by id and farm alone. Throws db::DbError.
void UpdateUsedWeight(db::Session& session, DemandTable table, int64_t lineType, double change, int64_t farm,
                      int64_t fpdid);

}  // namespace plans
