/*
 * Decides what an add request does to a trip and works out the unloading numbers, without touching
 * the database. PlanAdd looks for the named line first, then for the pen, and otherwise plans an
 * insert. PlanMove and PlanInsert turn list positions into number writes that the caller has to
 * run.
 */
#include "plans/lines/line_move_numbering.hpp"

namespace plans {

namespace {

int64_t Position(size_t index) { return static_cast<int64_t>(index) + 1; }

}  // namespace

AddPlan PlanAdd(std::span<const lpplandtl1> lines, int64_t id, int64_t tmrid, int64_t barid) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Id != id) continue;
        if (lines[i].Tmrid == tmrid) return AddPlan{AddPlan::Kind::Unchanged, i, {}, 0};
        return PlanMove(lines, i, tmrid);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Barid == barid) return AddPlan{AddPlan::Kind::AddWeight, i, {}, 0};
    }
    return PlanInsert(lines, tmrid);
}

AddPlan PlanMove(std::span<const lpplandtl1> lines, size_t moved, int64_t tmrid) {
    const int64_t old = Position(moved);
    int64_t target = 1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i != moved && lines[i].Tmrid == tmrid) {
            target = Position(i);
            break;
        }
    }

    std::vector<int64_t> number(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const int64_t p = Position(i);
        number[i] = p;
        if (i == moved) continue;
        // Moving back from 4 to 2 turns 2 and 3 into 3 and 4. Moving forward from 2 with the
        // target at 4 turns 3 into 2 while the target keeps its number, so the moved line gets 3,
        // which is why the plan's sort is target - 1 in that case.
        if (old < target) {
            if (p > old && p < target) number[i] = p - 1;
            if (p > target) number[i] = p + 1;
        } else if (p >= target && p < old) {
            number[i] = p + 1;
        }
    }

    AddPlan plan{AddPlan::Kind::Move, moved, {}, old < target ? target - 1 : target};
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i != moved && number[i] != Position(i)) plan.writes.push_back({lines[i].Id, lines[i].Pastureid, number[i]});
    }
    // The moved line is written here with its old position; its new number is only in plan.sort,
    // which the caller has to write afterwards.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == moved || number[i] == Position(i))
            plan.writes.push_back({lines[i].Id, lines[i].Pastureid, Position(i)});
    }
    return plan;
}

AddPlan PlanInsert(std::span<const lpplandtl1> lines, int64_t tmrid) {
    size_t first = lines.size();
    size_t last = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Tmrid != tmrid) continue;
        if (first == lines.size()) first = i;
        last = i;
    }
    // With four lines on the trip the new line gets 5, and on an empty trip 1.
    AddPlan plan{AddPlan::Kind::Insert, 0, {}, Position(lines.size())};
    if (first == lines.size()) return plan;
    plan.sort = Position(last);
    for (size_t i = first; i < lines.size(); ++i)
        plan.writes.push_back({lines[i].Id, lines[i].Pastureid, Position(i) + 1});
    return plan;
}

}  // namespace plans
