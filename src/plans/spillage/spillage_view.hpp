#pragma once

#include <nlohmann/json_fwd.hpp>

#include "db/row_set.hpp"
#include "plans/spillage/spillage_statements.hpp"

// The distribution view's entries, shaped in memory from the rows of its four
// statements.
namespace plans {

// The formula entries (row maps) with the open demand rows that belong to
// each under "arrList" (absent when none does); null when there is no entry.
// A row belongs to an entry of its own kind (isfill) whose arrid is the row's
// ptid (main) or ptsid (supplement); it takes the entry's background and, in
// the day view, the entry's type as its fttype.
nlohmann::ordered_json FormulaEntries(const db::RowSet& formulas, const db::RowSet& demand, ViewSource source);

// The trip entries (row maps), each with its lines under "arrList" (every
// value as text, in line order; [] when it has none); null when there is no trip.
nlohmann::ordered_json TripEntries(const db::RowSet& trips, const db::RowSet& lines);

}  // namespace plans
