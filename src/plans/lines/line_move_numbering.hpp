#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "plans/lines/line_numbering.hpp"
#include "plans/records.hpp"

// The numbering of the line editor's add request over the trip's working list
// (its lines in unloading order, with id, farm, pen and mixer filled). Numbers
// come from the lines' positions in the list (from 1), never from their stored
// sorts, so ties and gaps left by earlier edits are closed as a side effect.
namespace plans {

struct AddPlan {
    enum class Kind {
        Unchanged,  // the named line is already on the requested mixer
        Move,       // the named line goes to the requested mixer
        AddWeight,  // no named line, but the pen has a line on the trip
        Insert,     // a new line for the requested mixer
    };
    Kind kind = Kind::Insert;
    // Move and AddWeight: the line's place in the working list.
    size_t line = 0;
    // Move: every line's number write, in the order they are written;
    // Insert: the writes of the renumbered lines.
    SortWrites writes;
    // Move: the moved line's new number; Insert: the new line's number.
    int64_t sort = 0;
};

// Which of the cases a request is: `id` the line to move (0: none), `tmrid`
// the requested mixer, `barid` the requested pen.
AddPlan PlanAdd(std::span<const lpplandtl1> lines, int64_t id, int64_t tmrid, int64_t barid);

// The move of lines[moved] to mixer `tmrid`: it lands directly before the first
// other line of that mixer, or at the front when the mixer has none. The writes
// hold the renumbered other lines first, then all the rest (the moved line
// among them) with their positions; `sort` is the moved line's number.
AddPlan PlanMove(std::span<const lpplandtl1> lines, size_t moved, int64_t tmrid);

// A new line for mixer `tmrid`: it takes the number of the mixer's last line
// while every line from the mixer's first one on moves one up; at the end of
// the trip when the mixer has no line there.
AddPlan PlanInsert(std::span<const lpplandtl1> lines, int64_t tmrid);

}  // namespace plans
