/*
 * Generates a farm's plan: loads its data, plans trips for the demand that existing trips leave
 * open, stores them and then runs autogeneration. GeneratePlan holds the farm's plan lock around
 * all of this, and the shift locks are taken inside it. Load writes a step's failure to the
 * console and throws StepFailed, which GeneratePlan turns into false.
 */
#include "plans/plan_generation.hpp"

#include <exception>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/console.hpp"
#include "core/id_worker.hpp"
#include "core/logging.hpp"
#include "plans/farm_lock.hpp"
#include "plans/line_generation.hpp"
#include "plans/plan_loaders.hpp"
#include "plans/shift_label.hpp"

namespace plans {

namespace {

constexpr const char* kLabel = "Autogeneration-error";

// A failed step: its console line; the caller answers false.
class StepFailed : public std::exception {};

// The label heads the console line. The cause is printed here because StepFailed carries no text.
template <class F>
auto Load(const char* label, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& err) {
        core::ConsoleError(label, err.what());
        throw StepFailed();
    }
}

// Falls back to the clock in nanoseconds when there is no id worker or when it throws, so a trip
// gets an id in either case.
int64_t NewTripId() {
    try {
        if (util::SnowIds) return util::SnowIds->NextId();
    } catch (const std::exception& err) {
        logging::Info("create SnowIds err", err);
    }
    return core::UnixNanos();
}

lpplanStruct NewTrip(const PlannedTrip& p, const Formula& formula, const tmrStruct& mixer, int64_t sort,
                     int64_t farm) {
    lpplanStruct t;
    t.Id = NewTripId();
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

bool Generate(db::Session& session, int64_t farm, int64_t type, const GenerationOptions& options) {
    auto formulas = Load("getfeedtemplet-error", [&] { return getfeedtemplet(farm, session); });
    auto mixers = Load("gettmr-error", [&] { return gettmr(farm, session); });
    int64_t shifts = Load("gettimes-error", [&] { return gettimes(farm, session); });
    auto trips = Load("getLpplanlist-error", [&] { return getLpplanlist(farm, session); });
    auto demand = Load("getFpdetail-error", [&] { return getFpdetail(farm, session); });

    // Has to run before PlanTrips, which would otherwise plan new trips for demand that existing
    // trips can still take.
    ReduceByFreeRoom(demand, trips);
    TripPlan plan = PlanTrips(formulas, mixers, shifts, demand, options.maxNewTrips);
    // Checked before the first trip is stored, so a plan over the limit adds none.
    if (plan.overLimit) {
        std::string text = "the open demand needs more than ";
        text += std::to_string(options.maxNewTrips);
        text += " new trips; check the mixers' capacities and the pens' weights";
        core::ConsoleError(kLabel, text);
        return false;
    }

    // Each shift's trips are numbered on from the trips it already has, under
    // the shift's numbering lock that the trip add takes too.
    std::optional<int64_t> shift;
    int64_t sort = 0;
    std::optional<FarmLock> shiftLock;
    for (const auto& p : plan.trips) {
        // An empty optional differs from every value, so the first trip also enters this branch.
        if (shift != p.times) {
            shift = p.times;
            // The previous shift's lock goes before the next is taken, so a run holds one shift
            // lock at a time.
            shiftLock.reset();
            sort = Load("getLpplanCount-error", [&] {
                shiftLock.emplace(session, TripSortLockPurpose(p.times), farm, options.lockWaitSeconds);
                // Read under the lock, so the number still holds when the trips are added. A
                // result of 3 gives the next trips 4 and 5. A shift that comes up again later is
                // read afresh.
                return getLpplanCount(p.times, farm, session);
            });
        }
        lpplanStruct trip = NewTrip(p, formulas[p.formula], mixers[p.mixer], ++sort, farm);
        Load("addLpplan-error", [&] { addLpplan(trip, farm, session); });
    }
    // The last shift's lock is not needed once its trips are stored; the plan lock stays held by
    // GeneratePlan.
    shiftLock.reset();

    try {
        autogeneration(type, farm, session);
    } catch (const GenerationError&) {
        return false;
    }
    return true;
}

}  // namespace

bool GeneratePlan(db::Session& session, int64_t farm, int64_t type, const GenerationOptions& options) {
    try {
        // Declared outside the inner try so that the lock lasts until Generate has returned.
        std::optional<FarmLock> lock;
        try {
            lock.emplace(session, "plan", farm, options.lockWaitSeconds);
        } catch (const std::exception& err) {
            core::ConsoleError(kLabel, err.what());
            return false;
        }
        return Generate(session, farm, type, options);
    } catch (const StepFailed&) {
        return false;
    }
}

}  // namespace plans
