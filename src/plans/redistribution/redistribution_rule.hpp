#pragma once

#include <optional>

// How a change of a pen's remaining demand moves weight into or out of its
// lines: the rule that both redistributions share.
namespace plans {

enum class Direction { TakeOut = 0, PutIn = 1 };

struct Move {
    Direction direction = Direction::PutIn;
    double amount = 0;  // what is still to move; a take-out's amount is negative
};

// `fell`: the demand fell. `before`, `now`: the remaining demand before and
// after the change. A fall moves only what leaves the pen over-planned
// (now < 0 is taken out); a rise moves only when the pen was fully planned
// before, and then the whole new remaining demand is put in, so that the
// remaining demand ends at 0 as far as the lines allow. A residue below
// kNoWeightBelow before the change counts as fully planned. Nothing when no
// weight moves.
std::optional<Move> DecideMove(bool fell, double before, double now);

// The change of one line of `lweight` kilograms, which the move's amount is
// reduced by: a put-in takes at most the free room `room`, a take-out the
// whole amount; no line ever goes below 0 (a put-in of a negative amount
// included).
double MoveLine(Move& move, double lweight, double room);

}  // namespace plans
