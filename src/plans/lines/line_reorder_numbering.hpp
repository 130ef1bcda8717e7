#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "plans/lines/line_numbering.hpp"
#include "plans/records.hpp"

namespace plans {

// The block reorder over the trip's working list (its lines in unloading
// order, with id, farm and mixer filled): the lines of mixer `tmrid` move as
// one block to position `sort` (counted from 1 in the list). Answers every
// line's number write in the order they are written: the block first, then
// the lines it pushed aside, then the rest with their positions. Nothing when
// the block would not move.
//
// A block of two or more lines moved down may leave equal numbers or carry
// past the target mixer's lines: clients rely on these exact numbers, so the
// walk is kept as it is.
std::optional<SortWrites> PlanBlockReorder(std::span<const lpplandtl1> lines, int64_t tmrid, int64_t sort);

}  // namespace plans
