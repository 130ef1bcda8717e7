#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/session.hpp"
#include "plans/records.hpp"

namespace plans {

// The lines of the base plan (`lpplandtl1`) or of the plan of one day (`lpplandtl1date`).
enum class LinePlan { Base, Day };

// "lpplandtl1" or "lpplandtl1date".
const char* LineTable(LinePlan plan);

// The trip's lines in unloading order (sort, then id), weight 0 included, with
// id, farm, sort, pen and mixer filled. Read in the caller's transaction with
// the lines locked, so that no other edit of the trip can come between the
// read and the numbers written from it. Trip, farm and day (day plan only)
// are bound as the request sent them.
// Throws db::DbError.
std::vector<lpplandtl1> ReadWorkingList(db::Session& session, LinePlan plan, const std::string& lppid,
                                        const std::string& farm, const std::string& date);

}  // namespace plans
