/*
 * Spreads the change of a formula's demand over its trip lines, in memory only; the caller writes
 * the returned changes. Each half found in both readings with a different weight becomes one move,
 * which walks the trips in order and adjusts matching lines until its amount is used up. Line
 * weights and trip loads are updated as it goes, so later moves see the room left by earlier ones.
 */
#include "plans/redistribution/redistribution_formula.hpp"

#include <unordered_map>

namespace plans {

namespace {

// The lines of each trip, in the lines' order, and each trip's loaded weight.
struct TripLoads {
    std::vector<std::vector<size_t>> lines;
    std::vector<double> loaded;

    TripLoads(std::span<const lpplanStruct> trips, const std::vector<lpplandtl1>& all)
        : lines(trips.size()), loaded(trips.size(), 0) {
        std::unordered_map<int64_t, size_t> byId;
        // emplace keeps the first trip if two share an id, so lines are never counted twice.
        for (size_t t = 0; t < trips.size(); ++t) byId.emplace(trips[t].Id, t);
        for (size_t i = 0; i < all.size(); ++i) {
            auto it = byId.find(all[i].Lppid);
            if (it == byId.end()) continue;
            lines[it->second].push_back(i);
            loaded[it->second] += all[i].Lweight;
        }
    }
};

void HandlePair(const DemandHalf& half, double oldR, double newR, std::span<const lpplanStruct> trips,
                std::vector<lpplandtl1>& lines, TripLoads& loads, std::vector<LineChange>& out) {
    std::optional<Move> move = DecideMove(oldR > newR, oldR, newR);
    if (!move) return;
    for (size_t t = 0; t < trips.size(); ++t) {
        double loaded = loads.loaded[t];
        // Taking out skips a trip with nothing loaded; adding skips a full one, such as 500 loaded
        // with a Maxweight of 500.
        if (move->direction == Direction::TakeOut ? loaded <= 0 : loaded >= trips[t].Maxweight) continue;
        for (size_t i : loads.lines[t]) {
            lpplandtl1& line = lines[i];
            if (line.Fpdid != half.Id || line.Fttype != half.Fttype) continue;
            // An empty line has nothing to give, so the search goes on to another line of the same
            // half in this trip.
            if (move->direction == Direction::TakeOut && line.Lweight == 0) continue;
            double d = MoveLine(*move, line.Lweight, trips[t].Maxweight - loaded);
            if (d != 0) {
                line.Lweight += d;
                loads.loaded[t] += d;
                // Records the weight after the change, so a line changed twice yields two entries,
                // the later holding its final weight; they must be written in order.
                out.push_back({i, t, half.Id, half.Fttype, d, line.Lweight, move->direction});
            }
            // At most one line per trip is tried for a move, even when MoveLine returns 0.
            break;
        }
        if (move->amount == 0) return;
    }
}

}  // namespace

std::vector<LineChange> RedistributeFormula(std::span<const DemandHalf> before, std::span<const DemandHalf> after,
                                            std::span<const lpplanStruct> trips, std::vector<lpplandtl1>& lines) {
    std::vector<LineChange> out;
    if (trips.empty()) return out;
    TripLoads loads(trips, lines);
    for (const DemandHalf& b : before) {
        for (const DemandHalf& a : after) {
            // Pairs must agree on row, line type and shift. A half present in only one reading
            // finds no partner and moves nothing.
            if (a.Id != b.Id || a.Fttype != b.Fttype || a.Times != b.Times || a.Weight == b.Weight) continue;
            HandlePair(a, b.Weight, a.Weight, trips, lines, loads, out);
        }
    }
    return out;
}

}  // namespace plans
