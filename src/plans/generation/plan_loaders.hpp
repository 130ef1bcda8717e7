#pragma once

#include <cstdint>
#include <vector>

#include "db/session.hpp"
#include "plans/records.hpp"
#include "plans/generation/trip_plan.hpp"

// What plan generation reads and writes before the lines: one statement each,
// on the request's session, every value bound. Each throws db::DbError.
namespace plans {

// Every formula of the farm, main and supplement, enabled or not, by id.
std::vector<Formula> getfeedtemplet(int64_t farm, db::Session& session);
// The farm's enabled mixers of classes 1 to 3, by id.
std::vector<tmrStruct> gettmr(int64_t farm, db::Session& session);
// The farm's "times" option; 0 without the row.
int64_t gettimes(int64_t farm, db::Session& session);
// Every trip of the farm with the sum of its line weights.
std::vector<lpplanList> getLpplanlist(int64_t farm, db::Session& session);
// The open demand per main formula and shift: the remaining main demand of the
// pens fed the formula plus the remaining supplement demand tied to it.
std::vector<fpdetailWeight> getFpdetail(int64_t farm, db::Session& session);
// The number of the farm's trips in a shift.
int64_t getLpplanCount(int64_t times, int64_t farm, db::Session& session);
// Inserts the trip with all its fields; its Pastureid is the farm's id as text.
void addLpplan(const lpplanStruct& trip, int64_t farm, db::Session& session);

// The demand statement of getFpdetail (farm bound twice) and its supplement
// part, which pairs each supplement demand row with one main formula of a pen
// fed that supplement, the row's own pen first.
const std::string& DemandSql();

}  // namespace plans
