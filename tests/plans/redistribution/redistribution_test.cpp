// The pair handling after a formula edit and the line choice after a pen
// weight change, as tables over trips and lines held in memory.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/value.hpp"
#include "plans/redistribution/redistribution_formula.hpp"
#include "plans/redistribution/redistribution_pen.hpp"

namespace {

using plans::DemandHalf;
using Strings = std::vector<std::string>;

DemandHalf Half(int64_t id, int64_t fttype, int64_t times, double weight, std::string ptid = "101",
                std::string ptsid = "0") {
    DemandHalf h;
    h.Id = id;
    h.Fttype = fttype;
    h.Times = times;
    h.Weight = weight;
    h.Ptid = std::move(ptid);
    h.Ptsid = std::move(ptsid);
    return h;
}

std::string Kg(double v) { return db::Value(v).ToText(); }

// ---- after a formula edit

struct Trip {
    int64_t id;
    double maxweight;
};
struct Line {
    int64_t lppid;
    int64_t fpdid;
    int64_t fttype;
    double lweight;
};

struct FormulaCase {
    std::string name;
    std::vector<Trip> trips;  // highest sort first
    std::vector<Line> lines;
    std::vector<DemandHalf> before, after;
    Strings changes;            // "line index|kg|booked line type|direction", in order
    std::vector<double> weights;  // every line afterwards
};

class FormulaPairs : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(FormulaPairs, MoveTheChangeIntoTheTripsLines) {
    const FormulaCase& c = GetParam();
    std::vector<plans::lpplanStruct> trips;
    for (const auto& t : c.trips) {
        plans::lpplanStruct s;
        s.Id = t.id;
        s.Maxweight = t.maxweight;
        trips.push_back(s);
    }
    std::vector<plans::lpplandtl1> lines;
    for (size_t i = 0; i < c.lines.size(); ++i) {
        plans::lpplandtl1 l;
        l.Id = static_cast<int64_t>(i) + 1;
        l.Lppid = c.lines[i].lppid;
        l.Fpdid = c.lines[i].fpdid;
        l.Fttype = c.lines[i].fttype;
        l.Lweight = c.lines[i].lweight;
        lines.push_back(l);
    }
    Strings changes;
    std::map<size_t, double> weightAfter;
    for (const auto& ch : plans::RedistributeFormula(c.before, c.after, trips, lines)) {
        EXPECT_EQ(ch.fpdid, lines[ch.line].Fpdid);
        EXPECT_EQ(ch.trip < trips.size() ? trips[ch.trip].Id : 0, lines[ch.line].Lppid);
        changes.push_back(std::to_string(ch.line) + "|" + Kg(ch.change) + "|" + std::to_string(ch.lineType) + "|" +
                          std::to_string(static_cast<int>(ch.direction)));
        weightAfter[ch.line] = ch.weight;
    }
    EXPECT_EQ(changes, c.changes);
    // Each change carries the weight that is written: the last one is the line's final weight.
    for (const auto& [line, weight] : weightAfter) EXPECT_EQ(weight, lines[line].Lweight);
    std::vector<double> weights;
    for (const auto& l : lines) weights.push_back(l.Lweight);
    EXPECT_EQ(weights, c.weights);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormulaPairs,
    ::testing::Values(
        // Fully planned before, 12 kg more after: 5 kg of room in the first trip, 20 in the next.
        FormulaCase{"PutInOverTwoTrips",
                    {{1, 100}, {2, 100}},
                    {{1, 7, 1, 40}, {1, 8, 1, 55}, {2, 7, 1, 30}, {2, 8, 1, 50}},
                    {Half(7, 1, 1, 0)},
                    {Half(7, 1, 1, 12)},
                    {"0|5|1|1", "2|7|1|1"},
                    {45, 55, 37, 50}},
        // The first line is emptied, the second gives the rest.
        FormulaCase{"FallBelowZeroTakesOutLineByLine",
                    {{1, 100}, {2, 100}},
                    {{1, 7, 1, 5}, {2, 7, 1, 6}},
                    {Half(7, 1, 1, 0)},
                    {Half(7, 1, 1, -8)},
                    {"0|-5|1|0", "1|-3|1|0"},
                    {0, 3}},
        FormulaCase{"FallThatStaysPositiveMovesNothing",
                    {{1, 100}},
                    {{1, 7, 1, 5}},
                    {Half(7, 1, 1, 10)},
                    {Half(7, 1, 1, 4)},
                    {},
                    {5}},
        FormulaCase{"RiseOfAPenNotFullyPlannedMovesNothing",
                    {{1, 100}},
                    {{1, 7, 1, 5}},
                    {Half(7, 1, 1, 3)},
                    {Half(7, 1, 1, 10)},
                    {},
                    {5}},
        FormulaCase{"EqualRemainingDemandMovesNothing",
                    {{1, 100}},
                    {{1, 7, 1, 5}},
                    {Half(7, 1, 1, -2)},
                    {Half(7, 1, 1, -2)},
                    {},
                    {5}},
        FormulaCase{"AFullTripIsPassedOverForAPutIn",
                    {{1, 100}, {2, 100}},
                    {{1, 7, 1, 40}, {1, 8, 1, 60}, {2, 7, 1, 10}},
                    {Half(7, 1, 1, 0)},
                    {Half(7, 1, 1, 6)},
                    {"2|6|1|1"},
                    {40, 60, 16}},
        // The first trip's line of the pen is empty (and so is the trip); a 0 kg line is passed over too.
        FormulaCase{"AnEmptyTripIsPassedOverForATakeOut",
                    {{1, 100}, {2, 100}, {3, 100}},
                    {{1, 7, 1, 0}, {2, 7, 1, 0}, {2, 8, 1, 30}, {3, 7, 1, 9}},
                    {Half(7, 1, 1, 0)},
                    {Half(7, 1, 1, -4)},
                    {"3|-4|1|0"},
                    {0, 0, 30, 5}},
        // The main half of row 7 meets the supplement line of row 7 first in the trip and leaves it alone.
        FormulaCase{"AHalfChangesOnlyLinesOfItsOwnType",
                    {{1, 100}},
                    {{1, 7, 0, 10}, {1, 7, 1, 20}},
                    {Half(7, 0, 1, 0), Half(7, 1, 1, 0)},
                    {Half(7, 0, 1, 0), Half(7, 1, 1, 5)},
                    {"1|5|1|1"},
                    {10, 25}},
        FormulaCase{"ASupplementHalfIsBookedAsSupplement",
                    {{1, 100}},
                    {{1, 7, 1, 20}, {1, 7, 0, 10}},
                    {Half(7, 0, 1, 0)},
                    {Half(7, 0, 1, -4)},
                    {"1|-4|0|0"},
                    {20, 6}},
        // Over-planned before and still after: the put-in of -4 kg stops the 3 kg line at 0.
        FormulaCase{"ANegativePutInNeverMakesALineNegative",
                    {{1, 100}, {2, 100}},
                    {{1, 7, 1, 3}, {2, 7, 1, 5}},
                    {Half(7, 1, 1, -10)},
                    {Half(7, 1, 1, -4)},
                    {"0|-3|1|1", "1|-1|1|1"},
                    {0, 4}},
        FormulaCase{"HalvesOfAnotherShiftOrRowDoNotPair",
                    {{1, 100}},
                    {{1, 7, 1, 5}, {1, 8, 1, 5}},
                    {Half(7, 1, 1, 0), Half(8, 1, 1, 0)},
                    {Half(7, 1, 2, 6), Half(9, 1, 1, 6)},
                    {},
                    {5, 5}},
        // The second pair sees the room that the first one took.
        FormulaCase{"LaterPairsSeeEarlierChanges",
                    {{1, 50}, {2, 50}},
                    {{1, 7, 1, 20}, {1, 8, 1, 20}, {2, 8, 1, 10}},
                    {Half(7, 1, 1, 0), Half(8, 1, 1, 0)},
                    {Half(7, 1, 1, 10), Half(8, 1, 1, 5)},
                    {"0|10|1|1", "2|5|1|1"},
                    {30, 20, 15}},
        // More than the trips can take: what is left stays open.
        FormulaCase{"WhatNoTripCanTakeStaysOpen",
                    {{1, 50}, {2, 50}},
                    {{1, 7, 1, 40}, {2, 7, 1, 45}},
                    {Half(7, 1, 1, 0)},
                    {Half(7, 1, 1, 30)},
                    {"0|10|1|1", "1|5|1|1"},
                    {50, 50}},
        // A floating residue of used weight still counts as fully planned.
        FormulaCase{"AResidueBeforeCountsAsFullyPlanned",
                    {{1, 100}},
                    {{1, 7, 1, 20}},
                    {Half(7, 1, 1, 4.5e-13)},
                    {Half(7, 1, 1, 6)},
                    {"0|6|1|1"},
                    {26}},
        FormulaCase{"NoTripsNoChange", {}, {}, {Half(7, 1, 1, 0)}, {Half(7, 1, 1, 6)}, {}, {}}),
    [](const auto& info) { return info.param.name; });

// ---- after a pen weight change

struct PenLine {
    int64_t fpdid;
    int64_t fttype;
    int64_t id;
    double lweight;
    double maxweight;
};

struct PenCase {
    std::string name;
    plans::ShiftItem item;
    std::vector<DemandHalf> halves;  // as the statement gives them
    std::vector<PenLine> lines;      // every line of the pen in the shift, in trip order
    Strings changes;                 // "line id|kg|booked line type|direction"
    Strings reads;                   // "row|line type" of each line read
};

class PenItems : public ::testing::TestWithParam<PenCase> {};

TEST_P(PenItems, ChangeOneLineOfTheFirstHalfThatActs) {
    const PenCase& c = GetParam();
    Strings reads;
    auto read = [&](const DemandHalf& half, int64_t lineType) {
        reads.push_back(std::to_string(half.Id) + "|" + std::to_string(lineType));
        std::vector<plans::lpplandtlInfo> out;
        for (const auto& l : c.lines) {
            if (l.fpdid != half.Id || l.fttype != lineType) continue;
            plans::lpplandtlInfo info;
            info.Id = l.id;
            info.Fpdid = l.fpdid;
            info.Fttype = l.fttype;
            info.Lweight = l.lweight;
            info.Maxweight = l.maxweight;
            out.push_back(info);
        }
        return out;
    };
    Strings changes;
    for (const auto& ch : plans::PlanPenItem(c.item, c.halves, read)) {
        EXPECT_EQ(c.halves[ch.half].Id, ch.line.Fpdid);
        changes.push_back(std::to_string(ch.line.Id) + "|" + Kg(ch.change) + "|" + std::to_string(ch.lineType) + "|" +
                          std::to_string(static_cast<int>(ch.direction)));
    }
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(reads, c.reads);
}

plans::ShiftItem Item(double oldW, double newW, int64_t times = 2, std::string ptid = "101",
                      std::string ptsid = "0") {
    return {oldW, newW, times, std::move(ptid), std::move(ptsid)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PenItems,
    ::testing::Values(
        // Fully planned, 6 kg more; the statement gave the supplement half first.
        PenCase{"MainHalfFirst",
                Item(100, 106),
                {Half(5, 0, 2, 0), Half(5, 1, 2, 6)},
                {{5, 1, 1, 20, 30}},
                {"1|6|1|1"},
                {"5|1"}},
        // T = 28 kg against a capacity of 30: 2 kg go in, 4 stay open; the supplement half has nothing to move.
        PenCase{"PutInUpToThePensTotal",
                Item(100, 106),
                {Half(5, 1, 2, 6), Half(5, 0, 2, 0)},
                {{5, 1, 1, 20, 30}, {5, 1, 2, 8, 100}},
                {"1|2|1|1"},
                {"5|1", "5|0"}},
        PenCase{"FirstLineWhoseTripHasRoomAboveTheTotal",
                Item(100, 106),
                {Half(5, 1, 2, 6)},
                {{5, 1, 1, 20, 25}, {5, 1, 2, 8, 40}},
                {"2|6|1|1"},
                {"5|1"}},
        // Remaining demand -5 kg, the first non-empty line holds 3 kg: 2 kg stay planned.
        PenCase{"ATakeOutLargerThanTheLine",
                Item(100, 95),
                {Half(5, 1, 2, -5), Half(5, 0, 2, 0)},
                {{5, 1, 1, 0, 30}, {5, 1, 2, 3, 30}, {5, 1, 3, 4, 30}},
                {"2|-3|1|0"},
                {"5|1"}},
        PenCase{"PositiveRemainingDemandBeforeMovesNothing",
                Item(100, 106),
                {Half(5, 1, 2, 10), Half(5, 0, 2, 0)},
                {{5, 1, 1, 20, 30}},
                {},
                {"5|0"}},
        PenCase{"AFallThatLeavesDemandOpenMovesNothing",
                Item(100, 90),
                {Half(5, 1, 2, 0), Half(5, 0, 2, 0)},
                {{5, 1, 1, 20, 30}},
                {},
                {}},
        PenCase{"PtidMinusOneChangesNothing",
                Item(100, 106, 2, "-1"),
                {Half(5, 1, 2, 6)},
                {{5, 1, 1, 20, 30}},
                {},
                {}},
        PenCase{"HalvesOfAnotherShiftOrFormulaAreNotLookedAt",
                Item(100, 106, 2, "101", "0"),
                {Half(5, 1, 1, 6), Half(6, 1, 2, 6, "102", "9")},
                {{5, 1, 1, 20, 30}, {6, 1, 2, 20, 30}},
                {},
                {}},
        // The main half is passed over; the supplement half moves its own line and is booked as supplement.
        PenCase{"ASupplementHalfMovesASupplementLine",
                Item(100, 104, 2, "101", "103"),
                {Half(5, 1, 2, 9, "101", "103"), Half(5, 0, 2, 1, "101", "103")},
                {{5, 1, 1, 20, 60}, {5, 0, 2, 5, 60}},
                {"2|1|0|1"},
                {"5|0"}},
        // Over-planned before and after: the put-in of -4 kg empties the 3 kg line and no more.
        PenCase{"ANegativePutInNeverMakesALineNegative",
                Item(100, 102),
                {Half(5, 1, 2, -4), Half(5, 0, 2, 0)},
                {{5, 1, 1, 3, 30}},
                {"1|-3|1|1"},
                {"5|1", "5|0"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
