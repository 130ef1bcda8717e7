// The numbering of the line editor's add, move and block reorder over a
// trip's working list, with the example trips of the line editor.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plans/lines/line_move_numbering.hpp"
#include "plans/lines/line_reorder_numbering.hpp"

namespace {

using plans::AddPlan;
using plans::lpplandtl1;
using Numbers = std::map<std::string, int64_t>;

// A trip in list order: one letter per line (its id is 100 + its place),
// with its mixer; pens are 200 + place.
std::vector<lpplandtl1> Trip(const std::vector<std::pair<char, int64_t>>& layout) {
    std::vector<lpplandtl1> lines;
    for (size_t i = 0; i < layout.size(); ++i) {
        lpplandtl1 l;
        // The letter, not the list position, sets the id and the pen: in the trip A, B, D the
        // third line has id 103 and pen 203.
        l.Id = 100 + layout[i].first - 'A';
        l.Pastureid = 7;
        l.Barid = 200 + layout[i].first - 'A';
        l.Tmrid = layout[i].second;
        l.Sort = static_cast<int64_t>(i) * 10;  // stored numbers play no part
        lines.push_back(l);
    }
    return lines;
}

std::string Name(int64_t id) { return std::string(1, static_cast<char>('A' + (id - 100))); }

// Turns the writes into a map by letter. That drops their order, so the tests on write order
// compare the raw list instead, and a line written twice is reported here because the map would
// hide it.
Numbers Result(const plans::SortWrites& writes) {
    Numbers out;
    for (const auto& w : writes) {
        EXPECT_EQ(w.Pastureid, 7);
        EXPECT_FALSE(out.contains(Name(w.Id))) << "written twice: " << Name(w.Id);
        out[Name(w.Id)] = w.Sort;
    }
    return out;
}

const std::vector<std::pair<char, int64_t>> kFour = {{'A', 1}, {'B', 2}, {'C', 2}, {'D', 3}};

// --- move

struct MoveCase {
    const char* name;
    char line;
    int64_t mixer;
    Numbers expected;  // every line's final number, the moved one included
};

class Move : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Move, NumbersEveryLine) {
    const MoveCase& c = GetParam();
    auto lines = Trip(kFour);
    // Pen 0 is on no line, so the line id alone decides.
    AddPlan plan = plans::PlanAdd(lines, 100 + c.line - 'A', c.mixer, 0);
    ASSERT_EQ(plan.kind, AddPlan::Kind::Move);
    EXPECT_EQ(lines[plan.line].Id, 100 + c.line - 'A');
    Numbers got = Result(plan.writes);
    ASSERT_EQ(got.size(), lines.size()) << "every line of the list is written";
    // The writes include the moved line with a provisional number, which plan.sort replaces. For A
    // to mixer 3 the list sets A to 1, and the final write makes it 3.
    got[std::string(1, c.line)] = plan.sort;  // the move write comes last
    EXPECT_EQ(got, c.expected);
}

// Going down the list, a line lands just before the first line of the target mixer: A to mixer 3
// gets 4 - 1 = 3. Going up, it takes that line's place, so D to mixer 1 gets 1 and the others move
// down one. For a mixer without lines the moved line goes to the front. AToMixer2 expects 1, 2, 4
// and 5, so the numbers need not be consecutive.
INSTANTIATE_TEST_SUITE_P(
    Examples, Move,
    ::testing::Values(MoveCase{"AToMixer3", 'A', 3, {{"A", 3}, {"B", 1}, {"C", 2}, {"D", 4}}},
                      MoveCase{"DToMixer1", 'D', 1, {{"D", 1}, {"A", 2}, {"B", 3}, {"C", 4}}},
                      MoveCase{"AToMixer2", 'A', 2, {{"A", 1}, {"B", 2}, {"C", 4}, {"D", 5}}},
                      MoveCase{"CToMixerWithoutLines", 'C', 9, {{"C", 1}, {"A", 2}, {"B", 3}, {"D", 4}}},
                      MoveCase{"AToMixerWithoutLines", 'A', 9, {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}}},
                      MoveCase{"CToMixer1", 'C', 1, {{"C", 1}, {"A", 2}, {"B", 3}, {"D", 4}}},
                      MoveCase{"BToMixer3", 'B', 3, {{"A", 1}, {"C", 2}, {"B", 3}, {"D", 4}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MoveOrder, RenumberedLinesAreWrittenFirstThenTheRestWithTheirPositions) {
    auto lines = Trip(kFour);
    AddPlan plan = plans::PlanAdd(lines, 100, 3, 0);  // A to mixer 3
    // B and C are the renumbered lines; A and D follow with their list positions 1 and 4. The 1
    // for A is provisional, so plan.sort has to be applied after this list.
    const plans::SortWrites expected = {{101, 7, 1}, {102, 7, 2}, {100, 7, 1}, {103, 7, 4}};
    EXPECT_EQ(plan.writes, expected);
    EXPECT_EQ(plan.sort, 3);
}

// --- the three cases

TEST(AddCases, TheNamedLineOnItsOwnMixerChangesNothing) {
    auto lines = Trip(kFour);
    // Pen 201 is on line B, yet the request is not taken as an added weight, because the named
    // line C decides.
    AddPlan plan = plans::PlanAdd(lines, 102, 2, 201);
    EXPECT_EQ(plan.kind, AddPlan::Kind::Unchanged);
    EXPECT_TRUE(plan.writes.empty());
}

TEST(AddCases, NoNamedLineButThePenOnTheTripAddsWeightWhateverItsMixer) {
    auto lines = Trip(kFour);
    // Pen of C (mixer 2) requested for mixer 3, with an id that names no line.
    AddPlan plan = plans::PlanAdd(lines, 999, 3, 202);
    EXPECT_EQ(plan.kind, AddPlan::Kind::AddWeight);
    // The plan gives an index from 0 into the list, here C, and not a line id.
    EXPECT_EQ(plan.line, 2u);
    EXPECT_TRUE(plan.writes.empty());
}

TEST(AddCases, ANamedLineWinsOverAPenMatch) {
    auto lines = Trip(kFour);
    AddPlan plan = plans::PlanAdd(lines, 103, 1, 200);
    EXPECT_EQ(plan.kind, AddPlan::Kind::Move);
    EXPECT_EQ(plan.line, 3u);
}

// --- insert

struct InsertCase {
    const char* name;
    std::vector<std::pair<char, int64_t>> trip;
    int64_t mixer;
    // Just the lines that get written; those before the mixer's first line are absent.
    Numbers renumbered;
    int64_t newSort;
};

class Insert : public ::testing::TestWithParam<InsertCase> {};

TEST_P(Insert, RenumbersFromTheMixersFirstLine) {
    const InsertCase& c = GetParam();
    auto lines = Trip(c.trip);
    // Id 0 and pen 999 match no line, which is what makes the plan an insert.
    AddPlan plan = plans::PlanAdd(lines, 0, c.mixer, 999);
    ASSERT_EQ(plan.kind, AddPlan::Kind::Insert);
    EXPECT_EQ(Result(plan.writes), c.renumbered);
    EXPECT_EQ(plan.sort, c.newSort);
}

// Lines from the mixer's first one on go up by one, and the new line gets the place that the
// mixer's last line had: with mixer 2 on B and C that is 3, with B alone it is 2. A mixer without
// lines puts the new line at the end, at 4 + 1 = 5, or at 1 on an empty trip, and no other line is
// written.
INSTANTIATE_TEST_SUITE_P(
    Examples, Insert,
    ::testing::Values(InsertCase{"Mixer2OfFour", kFour, 2, {{"B", 3}, {"C", 4}, {"D", 5}}, 3},
                      InsertCase{"Mixer2OfThree", {{'A', 1}, {'B', 2}, {'D', 3}}, 2, {{"B", 3}, {"D", 4}}, 2},
                      InsertCase{"Mixer1OfFour", kFour, 1, {{"A", 2}, {"B", 3}, {"C", 4}, {"D", 5}}, 1},
                      InsertCase{"MixerWithoutLines", kFour, 9, {}, 5},
                      InsertCase{"EmptyTrip", {}, 2, {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- block reorder

const std::vector<std::pair<char, int64_t>> kSix = {{'A', 1}, {'B', 2}, {'C', 2}, {'D', 3}, {'E', 3}, {'F', 4}};

struct ReorderCase {
    const char* name;
    int64_t mixer;
    int64_t sort;
    Numbers expected;
};

class Reorder : public ::testing::TestWithParam<ReorderCase> {};

TEST_P(Reorder, WritesEveryLine) {
    const ReorderCase& c = GetParam();
    auto lines = Trip(kSix);
    auto writes = plans::PlanBlockReorder(lines, c.mixer, c.sort);
    ASSERT_TRUE(writes.has_value());
    ASSERT_EQ(writes->size(), lines.size());
    EXPECT_EQ(Result(*writes), c.expected);
}

const Numbers kPositions = {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"E", 5}, {"F", 6}};

// A block moving up pushes the lines from the target on by its length, those behind it included:
// in Mixer3To1, D and E take 1 and 2, A to C go up by 2 and F goes from 6 to 8. Moving down, the
// lines behind the block drop by its length, so in Mixer3To6 F goes from 6 to 4. A mixer without
// lines still has the list renumbered by position.
INSTANTIATE_TEST_SUITE_P(
    Examples, Reorder,
    ::testing::Values(
        ReorderCase{"Mixer3To1", 3, 1, {{"D", 1}, {"E", 2}, {"A", 3}, {"B", 4}, {"C", 5}, {"F", 8}}},
        ReorderCase{"Mixer3To2", 3, 2, {{"A", 1}, {"D", 2}, {"E", 3}, {"B", 4}, {"C", 5}, {"F", 8}}},
        ReorderCase{"Mixer2To1", 2, 1, {{"B", 1}, {"C", 2}, {"A", 3}, {"D", 6}, {"E", 7}, {"F", 8}}},
        ReorderCase{"Mixer4To1", 4, 1, {{"F", 1}, {"A", 2}, {"B", 3}, {"C", 4}, {"D", 5}, {"E", 6}}},
        ReorderCase{"Mixer1To6", 1, 6, {{"A", 6}, {"B", 1}, {"C", 2}, {"D", 3}, {"E", 4}, {"F", 5}}},
        ReorderCase{"Mixer3To6", 3, 6, {{"D", 6}, {"E", 7}, {"A", 1}, {"B", 2}, {"C", 3}, {"F", 4}}},
        ReorderCase{"Mixer2To5", 2, 5, {{"A", 1}, {"D", 2}, {"E", 3}, {"F", 4}, {"B", 5}, {"C", 6}}},
        ReorderCase{"Mixer2To4", 2, 4, {{"A", 1}, {"D", 2}, {"E", 3}, {"F", 4}, {"B", 5}, {"C", 6}}},
        ReorderCase{"Mixer2To2", 2, 2, {{"A", 1}, {"D", 2}, {"B", 3}, {"E", 3}, {"C", 4}, {"F", 6}}},
        ReorderCase{"Mixer2To3", 2, 3, {{"A", 1}, {"D", 2}, {"B", 3}, {"E", 3}, {"C", 4}, {"F", 6}}},
        ReorderCase{"MixerWithoutLinesTo3", 9, 3, kPositions},
        ReorderCase{"MixerWithoutLinesTo7", 9, 7, kPositions}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReorderOrder, TheBlockIsWrittenFirstThenThePushedLinesThenTheRest) {
    auto lines = Trip(kSix);
    auto writes = plans::PlanBlockReorder(lines, 3, 2);
    ASSERT_TRUE(writes.has_value());
    // D and E take 2 and 3, then B, C and F are each raised by 2, and A comes last with its old
    // position.
    const plans::SortWrites expected = {{103, 7, 2}, {104, 7, 3}, {101, 7, 4}, {102, 7, 5}, {105, 7, 8}, {100, 7, 1}};
    EXPECT_EQ(*writes, expected);
}

struct NoMoveCase {
    const char* name;
    std::vector<std::pair<char, int64_t>> trip;
    int64_t mixer;
    int64_t sort;
};

class ReorderNoMove : public ::testing::TestWithParam<NoMoveCase> {};

TEST_P(ReorderNoMove, WritesNothing) {
    const NoMoveCase& c = GetParam();
    // An empty optional means no move at all, which differs from an empty list of writes.
    EXPECT_FALSE(plans::PlanBlockReorder(Trip(c.trip), c.mixer, c.sort).has_value());
}

// A at 1 and F at 6 are already where they are sent. Mixer 9 has no lines, and position 0 makes
// that a no-op where 3 and 7 renumber the list.
INSTANTIATE_TEST_SUITE_P(Cases, ReorderNoMove,
                         ::testing::Values(NoMoveCase{"MixerWithoutLinesToZero", kSix, 9, 0},
                                           NoMoveCase{"FirstBlockToItsOwnStart", kSix, 1, 1},
                                           NoMoveCase{"LastSingleLineToItself", kSix, 4, 6},
                                           NoMoveCase{"EmptyTripToZero", {}, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReorderEmptyTrip, APositionOtherThanZeroWritesNothingButIsNoNoOp) {
    auto writes = plans::PlanBlockReorder({}, 2, 1);
    ASSERT_TRUE(writes.has_value());
    EXPECT_TRUE(writes->empty());
}

}  // namespace
