/*
 * Decides in memory which new trips a farm needs. ReduceByFreeRoom has to run first, since
 * PlanTrips takes each entry's weight as what existing trips cannot carry. PlanTrips then hands
 * each entry to WalkMixers and turns the mixer positions it returns into trips, stopping as soon
 * as the limit would be passed.
 */
#include "plans/generation/trip_plan.hpp"

#include <algorithm>
#include <set>

#include "core/yield_point.hpp"
#include "plans/demand_rule.hpp"

namespace plans {

void ReduceByFreeRoom(std::vector<fpdetailWeight>& demand, std::span<const lpplanList> trips) {
    for (auto& entry : demand) {
        core::YieldPoint();  // demand times trips: long for a large farm
        for (const auto& trip : trips) {
            if (trip.Times != entry.Times) continue;
            if (trip.Ftid != entry.Ptid && trip.Ftid != entry.Ptsid) continue;
            // A trip of 1000 with 400 loaded takes 600 off, so a demand of 1500 becomes 900. The
            // result may fall below 0.
            entry.Weight -= trip.Maxweight - trip.Lweight;
        }
    }
}

TripWalk WalkMixers(double weight, std::span<const double> capacities, size_t limit) {
    TripWalk walk;
    // With no capacity above 0 the weight would never shrink and the loop below would not end.
    bool anyCapacity = std::any_of(capacities.begin(), capacities.end(), [](double c) { return c > 0; });
    // A residue below the smallest weight that counts is no demand.
    while (!CountsAsNone(weight) && anyCapacity) {
        // A weight of 2500 over capacities 1000 and 800 goes to 1500, 700 and then -300, giving
        // mixers 0, 1, 0.
        for (size_t m = 0; m < capacities.size(); ++m) {
            if (capacities[m] > 0) {
                if (walk.mixers.size() == limit) {
                    walk.overLimit = true;
                    return walk;
                }
                walk.mixers.push_back(m);
                weight -= capacities[m];
            }
            if (weight < 0) break;
        }
    }
    return walk;
}

TripPlan PlanTrips(std::span<const Formula> formulas, std::span<const tmrStruct> mixers, int64_t shifts,
                   std::span<const fpdetailWeight> demand, size_t limit) {
    TripPlan plan;
    std::vector<double> capacities;
    for (const auto& m : mixers) capacities.push_back(m.Maxstirfeed);
    // Only shifts with demand can get trips; a huge shift count costs nothing.
    std::set<int64_t> times;
    for (const auto& e : demand) {
        if (e.Times >= 1 && e.Times <= shifts) times.insert(e.Times);
    }
    for (int64_t i : times) {
        for (size_t f = 0; f < formulas.size(); ++f) {
            for (const auto& e : demand) {
                if (e.Temid != formulas[f].Id || e.Times != i) continue;
                int64_t ftid = e.Ptid != 0 ? e.Ptid : e.Ptsid;
                // Each walk gets what is left of the limit, so the subtraction cannot go below 0.
                TripWalk walk = WalkMixers(e.Weight, capacities, limit - plan.trips.size());
                if (walk.overLimit) {
                    plan.overLimit = true;
                    return plan;
                }
                for (size_t m : walk.mixers) plan.trips.push_back({i, f, m, ftid});
            }
        }
    }
    return plan;
}

}  // namespace plans
