#include "plans/redistribution/redistribution_pen.hpp"

#include <algorithm>
#include <numeric>

namespace plans {

namespace {

bool Matches(const ShiftItem& item, const DemandHalf& half) {
    return half.Times == item.Times && (half.Ptid == item.Ptid || half.Ptsid == item.Ptsid);
}

// The line that a move changes: nothing when none is eligible.
const lpplandtlInfo* Eligible(const std::vector<lpplandtlInfo>& lines, Direction direction, double total) {
    for (const auto& line : lines) {
        if (direction == Direction::PutIn ? line.Maxweight > total : line.Lweight != 0) return &line;
    }
    return nullptr;
}

}  // namespace

std::vector<PenLineChange> PlanPenItem(const ShiftItem& item, std::span<const DemandHalf> halves,
                                       const PenLineReader& readLines) {
    std::vector<PenLineChange> out;
    if (item.Ptid == "-1") return out;

    // Main half first: a pen without supplement has a supplement half with
    // nothing to move, which would otherwise end the item before its main half.
    std::vector<size_t> order(halves.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_partition(order.begin(), order.end(), [&](size_t i) { return halves[i].Fttype == 1; });

    double delta = item.New - item.Old;
    for (size_t h : order) {
        const DemandHalf& half = halves[h];
        if (!Matches(item, half)) continue;
        std::optional<Move> move = DecideMove(item.Old > item.New, half.Weight - delta, half.Weight);
        if (!move) continue;
        std::vector<lpplandtlInfo> lines = readLines(half, half.Fttype);
        double total = 0;
        for (const auto& l : lines) total += l.Lweight;
        if (const lpplandtlInfo* line = Eligible(lines, move->direction, total)) {
            double d = MoveLine(*move, line->Lweight, line->Maxweight - total);
            if (d != 0) {
                PenLineChange c{h, half.Fttype, *line, d, move->direction};
                c.line.Lweight += d;
                out.push_back(std::move(c));
            }
        }
        if (move->amount == 0) break;
    }
    return out;
}

}  // namespace plans
