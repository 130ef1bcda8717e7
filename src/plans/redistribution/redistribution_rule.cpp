#include "plans/redistribution/redistribution_rule.hpp"

#include <algorithm>

#include "plans/demand_rule.hpp"

namespace plans {

std::optional<Move> DecideMove(bool fell, double before, double now) {
    if (fell) {
        if (now >= 0) return std::nullopt;
        return Move{Direction::TakeOut, now};
    }
    // The pen was not fully planned: its new demand stays open.
    if (!CountsAsNone(before)) return std::nullopt;
    return Move{Direction::PutIn, now};
}

double MoveLine(Move& move, double lweight, double room) {
    double d = move.direction == Direction::PutIn ? std::min(move.amount, room) : move.amount;
    d = std::max(d, -lweight);
    move.amount -= d;
    return d;
}

}  // namespace plans
