/*
 * Turns a farm's open demand into new trips and then into lines, while a lock held by
 * GeneratePlanSteps keeps a second generation of the farm waiting. All loading and planning
 * happens before the first write, so a plan over the trip limit fails with no trip inserted. The
 * planned trips are then inserted shift by shift, and autogeneration runs last because it fills
 * old and new trips alike.
 */
#include "plans/generation/plan_generation.hpp"

#include <optional>
#include <string>

#include "plans/farm_lock.hpp"
#include "plans/generation/line_generation.hpp"
#include "plans/generation/plan_loaders.hpp"
#include "plans/plan_failure.hpp"
#include "plans/shift_label.hpp"
#include "plans/trip_id.hpp"

namespace plans {

namespace {

constexpr const char* kLabel = "Autogeneration-error";

// Sumweight, Sumcowcount, Issplit and BeginTime are not set here, so addLpplan writes the values
// the struct starts with.
lpplanStruct NewTrip(const PlannedTrip& p, const Formula& formula, const tmrStruct& mixer, int64_t sort,
                     int64_t farm) {
    lpplanStruct t;
    t.Id = NewTripId("create SnowIds err");
    t.Tmrname = mixer.Tname;
    t.Tmrid = mixer.Id;
    t.Sort = sort;
    t.Sel = 1;
    t.Times = p.times;
    t.Ftname = formula.Cname;
    t.Ftid = p.ftid;
    t.Maxweight = mixer.Maxstirfeed;
    t.Pastureid = std::to_string(farm);
    t.Display = TripDisplay(formula.Cname, p.times);
    return t;
}

void Generate(db::Session& session, int64_t farm, int64_t type, const GenerationOptions& options) {
    auto formulas = Step("getfeedtemplet-error", [&] { return getfeedtemplet(farm, session); });
    auto mixers = Step("gettmr-error", [&] { return gettmr(farm, session); });
    int64_t shifts = Step("gettimes-error", [&] { return gettimes(farm, session); });
    auto trips = Step("getLpplanlist-error", [&] { return getLpplanlist(farm, session); });
    auto demand = Step("getFpdetail-error", [&] { return getFpdetail(farm, session); });

    ReduceByFreeRoom(demand, trips);
    TripPlan plan = PlanTrips(formulas, mixers, shifts, demand, options.maxNewTrips);
    if (plan.overLimit) {
        std::string text = "the open demand needs more than ";
        text += std::to_string(options.maxNewTrips);
        text += " new trips; check the mixers' capacities and the pens' weights";
        throw PlanFailure(kLabel, text);
    }

    // Each shift's trips are numbered on from the trips it already has, under
    // the shift's numbering lock that the trip add takes too.
    std::optional<int64_t> shift;
    // Holds the last number used in the shift: with 3 trips already there, the new ones get 4, 5
    // and so on.
    int64_t sort = 0;
    std::optional<FarmLock> shiftLock;
    for (const auto& p : plan.trips) {
        if (shift != p.times) {
            shift = p.times;
            // The old shift's lock goes before the next is taken, so no two are held at once.
            // PlanTrips returns trips grouped by shift, so each shift is locked and counted once.
            shiftLock.reset();
            sort = Step("getLpplanCount-error", [&] {
                shiftLock.emplace(session, TripSortLockPurpose(p.times), farm, options.lockWaitSeconds);
                return getLpplanCount(p.times, farm, session);
            });
        }
        lpplanStruct trip = NewTrip(p, formulas[p.formula], mixers[p.mixer], ++sort, farm);
        Step("addLpplan-error", [&] { addLpplan(trip, farm, session); });
    }
    // The last shift's lock would otherwise stay held through the whole line generation and block
    // trip adds there.
    shiftLock.reset();

    autogeneration(type, farm, session);
}

}  // namespace

void GeneratePlanSteps(db::Session& session, int64_t farm, int64_t type, const GenerationOptions& options) {
    std::optional<FarmLock> lock;
    // The lock is taken inside Step so that a failed wait carries kLabel; it is declared outside
    // so that it lasts until Generate returns or throws.
    Step(kLabel, [&] { lock.emplace(session, "plan", farm, options.lockWaitSeconds); });
    Generate(session, farm, type, options);
}

}  // namespace plans
