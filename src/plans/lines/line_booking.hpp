#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/session.hpp"
#include "plans/lines/line_working_list.hpp"

// Deleting lines and booking their weights, for the removal and the undo.
namespace plans {

// Deletes one line by id and farm in the caller's transaction. Answers the
// line's day ("" for the base plan) when a line was deleted, and nothing when
// none was (already gone, or of another farm): its weight must not be given
// back a second time. Throws db::DbError.
std::optional<std::string> DeleteLine(db::Session& session, LinePlan plan, int64_t id, int64_t farm);

// The used-weight update of one demand row: `fpdetail` for the base plan, the
// `fpdetaildate` row of `date` for the day plan. Throws db::DbError.
void BookUsedWeight(db::Session& session, LinePlan plan, int64_t lineType, double change, int64_t farm,
                    int64_t fpdid, const std::string& date);

}  // namespace plans
