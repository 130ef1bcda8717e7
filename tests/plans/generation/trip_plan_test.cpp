// The trip walk over the mixers, the reduction by free room and the plan of
// new trips, as plain computation.
#include <gtest/gtest.h>

#include <vector>

#include "plans/generation/line_fill.hpp"
#include "plans/generation/trip_plan.hpp"

namespace {

// Checks the arithmetic of planning on plain values, with no database. WalkMixers turns a weight
// into a sequence of mixers, ReduceByFreeRoom first lowers demand by the room of existing trips,
// PlanTrips applies the walk per shift and formula, and FillTrip turns open demand into lines.
// FillTrip also writes back to the trip and the entries it is given, so successive calls on the
// same entries depend on their order. Entry and Trip build that input with fixed values for the
// fields a test does not vary.
plans::fpdetailQueryInfo Entry(int64_t fpdid, double weight, int64_t times, int64_t ptid = 7, int64_t barid = 0) {
    plans::fpdetailQueryInfo e;
    e.Fpdid = fpdid;
    e.Weight = weight;
    e.Times = times;
    e.Ptid = ptid;
    e.Barid = barid;
    e.Fttypeid = 1;
    return e;
}

// The room of the trip is maxweight less lweight. Sort 3, mixer 9 and name M are fixed so that a
// test can find them again in the lines.
plans::lpplanQueryInfo Trip(int64_t id, double maxweight, double lweight) {
    plans::lpplanQueryInfo t;
    t.Pastureid = 5;
    t.Lppid = id;
    t.Maxweight = maxweight;
    t.Lweight = lweight;
    t.Sort = 3;
    t.Tmrid = 9;
    t.Tmrname = "M";
    t.Times = 1;
    t.Ftid = 7;
    return t;
}

struct WalkCase {
    const char* name;
    double weight;
    std::vector<double> capacities;
    std::vector<size_t> mixers;  // the mixer of each trip, by position
    // Cases that leave this out run with the limit of the real planning.
    size_t limit = plans::kMaxNewTrips;
    // True when demand is still open after limit trips; reaching the limit exactly does not count.
    bool overLimit = false;
};
class Walk : public ::testing::TestWithParam<WalkCase> {};
TEST_P(Walk, Trips) {
    const auto& c = GetParam();
    plans::TripWalk w = plans::WalkMixers(c.weight, c.capacities, c.limit);
    // Positions refer to the full capacity list, so a mixer that is passed over still counts.
    EXPECT_EQ(w.mixers, c.mixers);
    EXPECT_EQ(w.overLimit, c.overLimit);
}
// Within a walk the next mixer goes unless the rest has fallen below 0; a new walk starts only if
// real demand is left. So 1000 kg give A and B a trip each, while 1000.0000001 with A alone give
// one. A capacity of 0 or less is passed: 900 on {0, 500, 500} uses mixers 1 and 2. With limit 3,
// 3000 kg just fit, and 3001 leave 1 kg and set overLimit, with the three trips still listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Walk,
    ::testing::Values(
        // A 1000, B 800: 2500 leaves 1500, 700, then a new walk takes A again.
        WalkCase{"TwoWalks", 2500, {1000, 800}, {0, 1, 0}},
        // 1800 ends at exactly 0 after B: not below 0, the list ends, no more demand.
        WalkCase{"EndsAtZero", 1800, {1000, 800}, {0, 1}},
        // 1000 is 0 after A, which is not below 0: B takes a trip too.
        WalkCase{"ZeroGoesOnToTheNextMixer", 1000, {1000, 800}, {0, 1}},
        WalkCase{"SmallDemandOneTrip", 300, {1000, 800}, {0}},
        WalkCase{"NoDemand", 0, {1000, 800}, {}},
        WalkCase{"NegativeDemand", -200, {1000, 800}, {}},
        WalkCase{"ResidueIsNoDemand", 0.004, {1000}, {}},
        WalkCase{"ResidueLeftAfterAWalkMakesNoTrip", 1000.0000001, {1000}, {0}},
        WalkCase{"NoMixers", 500, {}, {}},
        WalkCase{"NoMixerWithCapacity", 500, {0, 0, -5}, {}},
        WalkCase{"CapacityZeroInTheMiddleIsPassed", 2500, {1000, 0, 800}, {0, 2, 0}},
        WalkCase{"CapacityZeroFirst", 900, {0, 500, 500}, {1, 2}},
        WalkCase{"AtTheLimit", 3000, {1000}, {0, 0, 0}, 3},
        WalkCase{"OverTheLimit", 3001, {1000}, {0, 0, 0}, 3, true}),
    [](const auto& info) { return info.param.name; });

TEST(Reduce, FreeRoomOfTheShiftsTripsOfTheFormula) {
    std::vector<plans::fpdetailWeight> demand(3);
    demand[0] = {.Times = 1, .Weight = 1000, .Ptid = 10, .Ptsid = 30, .Temid = 10};
    demand[1] = {.Times = 2, .Weight = 500, .Ptid = 10, .Ptsid = 0, .Temid = 10};
    demand[2] = {.Times = 1, .Weight = 400, .Ptid = 20, .Ptsid = 0, .Temid = 20};
    std::vector<plans::lpplanList> trips = {
        {.Tmrid = 1, .Times = 1, .Ftid = 10, .Maxweight = 1000, .Lweight = 700},  // room 300
        {.Tmrid = 1, .Times = 1, .Ftid = 30, .Maxweight = 500, .Lweight = 400},   // the supplement: room 100
        {.Tmrid = 1, .Times = 2, .Ftid = 10, .Maxweight = 500, .Lweight = 600},   // overloaded: -100
        {.Tmrid = 1, .Times = 2, .Ftid = 20, .Maxweight = 900, .Lweight = 0},     // other formula
    };
    // Changes the weights in place. A trip counts for a demand if the shift matches and its
    // formula is the demand's Ptid or Ptsid.
    plans::ReduceByFreeRoom(demand, trips);
    // 1000 less 300 of the main formula's trip and 100 of the supplement's.
    EXPECT_DOUBLE_EQ(demand[0].Weight, 600);
    // Room may be negative: 500 less -100 gives 600, so an overload raises the demand.
    EXPECT_DOUBLE_EQ(demand[1].Weight, 600);
    // Its formula 20 has a trip in shift 2 only, which does not help shift 1.
    EXPECT_DOUBLE_EQ(demand[2].Weight, 400);
}

TEST(PlanTrips, ShiftsThenFormulasInListOrder) {
    // The order 20, 10, 30 differs from both the ids and the demand rows below, so the result
    // shows which order counts.
    std::vector<plans::Formula> formulas = {{20, "", "B"}, {10, "", "A"}, {30, "", "S"}};
    std::vector<plans::tmrStruct> mixers = {{1, "M1", 1000}, {2, "M2", 800}};
    std::vector<plans::fpdetailWeight> demand = {
        {.Times = 1, .Weight = 2500, .Ptid = 10, .Ptsid = 30, .Temid = 10},
        {.Times = 1, .Weight = 300, .Ptid = 20, .Temid = 20},
        {.Times = 2, .Weight = 100, .Ptid = 0, .Ptsid = 30, .Temid = 10},  // a trip of the supplement
        {.Times = 3, .Weight = 100, .Ptid = 10, .Temid = 10},              // beyond the shift count
        {.Times = 2, .Weight = 100, .Ptid = 40, .Temid = 40},              // no such formula
    };
    plans::TripPlan plan = plans::PlanTrips(formulas, mixers, 2, demand);
    ASSERT_FALSE(plan.overLimit);
    // formula and mixer are positions in the input lists, while ftid is the id the trip gets.
    struct Want {
        int64_t times;
        size_t formula, mixer;
        int64_t ftid;
    };
    // Shift 1 starts with 300 kg of formula 20 on M1, then 2500 kg of formula 10 take M1, M2 and
    // M1. In shift 2 Temid 10 gives list position 1, but as Ptid is 0 the trip gets the
    // supplement's id 30.
    std::vector<Want> want = {{1, 0, 0, 20}, {1, 1, 0, 10}, {1, 1, 1, 10}, {1, 1, 0, 10}, {2, 1, 0, 30}};
    ASSERT_EQ(plan.trips.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(plan.trips[i].times, want[i].times) << i;
        EXPECT_EQ(plan.trips[i].formula, want[i].formula) << i;
        EXPECT_EQ(plan.trips[i].mixer, want[i].mixer) << i;
        EXPECT_EQ(plan.trips[i].ftid, want[i].ftid) << i;
    }
    // The limit counts the trips of the whole request.
    EXPECT_TRUE(plans::PlanTrips(formulas, mixers, 2, demand, 4).overLimit);
    EXPECT_FALSE(plans::PlanTrips(formulas, mixers, 2, demand, 5).overLimit);
    // With a shift count of 0 every demand row lies beyond the last shift.
    EXPECT_TRUE(plans::PlanTrips(formulas, mixers, 0, demand).trips.empty());
}

// Trip T1 (1000, 600 loaded) and T2 (1000, empty) of formula F in shift 1;
// pens P (300) and Q (500): P 300 and Q 100 on T1, Q 400 on T2.
TEST(FillTrip, TheWorkedExample) {
    std::vector<plans::fpdetailQueryInfo> entries = {Entry(1, 300, 1, 7, 11), Entry(2, 500, 1, 7, 12)};
    plans::lpplanQueryInfo t1 = Trip(101, 1000, 600);
    plans::lpplanQueryInfo t2 = Trip(102, 1000, 0);
    auto takes = [](const plans::fpdetailQueryInfo& e) { return e.Ptid == 7 && e.Times == 1; };

    // Without a given type each line takes the type of its entry, which Entry sets to 1. The room
    // of 400 gives P its 300 and leaves 100 for Q.
    plans::TripFill f1 = plans::FillTrip(t1, entries, takes, std::nullopt);
    ASSERT_EQ(f1.lines.size(), 2u);
    EXPECT_EQ(f1.lines[0].Fpdid, 1);
    EXPECT_DOUBLE_EQ(f1.lines[0].Lweight, 300);
    EXPECT_EQ(f1.lines[1].Fpdid, 2);
    EXPECT_DOUBLE_EQ(f1.lines[1].Lweight, 100);
    EXPECT_DOUBLE_EQ(f1.lines[1].Lweighthis, 100);
    // Sort and mixer come from the trip, not from the demand.
    EXPECT_EQ(f1.lines[1].Sort, 3);
    EXPECT_EQ(f1.lines[1].Tmrname, "M");
    EXPECT_EQ(f1.lines[1].Fttype, 1);
    // The call adds the lines to the trip's own load: 600 + 300 + 100.
    EXPECT_EQ(t1.Lweight, 1000);  // exactly full
    // One change per line, in the same order, with the weight to add to the demand row's used
    // weight.
    ASSERT_EQ(f1.changes.size(), 2u);
    EXPECT_DOUBLE_EQ(f1.changes[1].insertlweight, 100);

    // Works on what the first call left: P is at 0 and gives no line, Q still has 400 of its 500.
    plans::TripFill f2 = plans::FillTrip(t2, entries, takes, std::nullopt);
    ASSERT_EQ(f2.lines.size(), 1u);
    EXPECT_EQ(f2.lines[0].Fpdid, 2);
    EXPECT_DOUBLE_EQ(f2.lines[0].Lweight, 400);
    EXPECT_DOUBLE_EQ(entries[1].Weight, 0);
    EXPECT_DOUBLE_EQ(t2.Lweight, 400);
}

TEST(FillTrip, SupplementTypeAndResidues) {
    std::vector<plans::fpdetailQueryInfo> entries = {
        Entry(1, 0.003, 1),  // a residue: none
        Entry(2, 200, 1),
        Entry(3, 50, 2),  // not taken
        Entry(4, 80, 1),
    };
    plans::lpplanQueryInfo t = Trip(1, 250, 0);
    auto sameShift = [](const plans::fpdetailQueryInfo& e) { return e.Times == 1; };
    // The given type 0 replaces the entries' own type 1, in the lines as well as in the changes.
    // Entry 2 takes 200 of the 250 kg, so entry 4 gets 50 of its 80.
    plans::TripFill f = plans::FillTrip(t, entries, sameShift, 0);
    ASSERT_EQ(f.lines.size(), 2u);
    EXPECT_EQ(f.lines[0].Fpdid, 2);
    EXPECT_EQ(f.lines[0].Fttype, 0);
    EXPECT_EQ(f.changes[0].fttypeid, 0);
    EXPECT_EQ(f.lines[1].Fpdid, 4);
    EXPECT_DOUBLE_EQ(f.lines[1].Lweight, 50);
    EXPECT_DOUBLE_EQ(entries[3].Weight, 30);
    // A residue is passed over, not cleared.
    EXPECT_DOUBLE_EQ(entries[0].Weight, 0.003);
    // A room left by summed weights below 5 g takes nothing more.
    plans::lpplanQueryInfo nearlyFull = Trip(2, 1000, 999.9999999999);
    // Entry 4 still has 30 kg open, so the missing room is what prevents a line.
    EXPECT_TRUE(plans::FillTrip(nearlyFull, entries, sameShift, 0).lines.empty());
}

}  // namespace
