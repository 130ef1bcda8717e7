/*
 * Loads open demand into a single trip as pure computation, leaving the database writes to the
 * caller. FillTrip also changes its arguments: the trip's Lweight rises and the entries' Weight
 * falls, so calling it for one trip after another over the same list passes on only what is left.
 */
#include "plans/generation/line_fill.hpp"

#include "plans/demand_rule.hpp"

namespace plans {

namespace {

void AddChange(std::vector<upfpdetail>& changes, const fpdetailQueryInfo& e, int64_t type, double x) {
    for (auto& c : changes) {
        if (c.fpdid == e.Fpdid) {
            c.insertlweight += x;
            return;
        }
    }
    changes.push_back({x, type, e.Fpdid});
}

void AddLine(std::vector<lpplandtl1>& lines, const lpplanQueryInfo& trip, const fpdetailQueryInfo& e, int64_t type,
             double x) {
    for (auto& l : lines) {
        if (l.Lppid == trip.Lppid && l.Pastureid == trip.Pastureid && l.Fttype == type && l.Fpdid == e.Fpdid) {
            l.Lweight += x;
            // Lweight keeps the total, while Lweighthis holds only the latest amount.
            l.Lweighthis = x;
            return;
        }
    }
    lpplandtl1 l;
    static_cast<LinePen&>(l) = e;
    l.Pastureid = trip.Pastureid;
    l.Lppid = trip.Lppid;
    l.Fpdid = e.Fpdid;
    l.Fttype = type;
    l.Lweight = x;
    l.Sort = trip.Sort;
    l.Tmrid = trip.Tmrid;
    l.Tmrname = trip.Tmrname;
    l.Lweighthis = x;
    lines.push_back(std::move(l));
}

}  // namespace

TripFill FillTrip(lpplanQueryInfo& trip, std::vector<fpdetailQueryInfo>& entries,
                  const std::function<bool(const fpdetailQueryInfo&)>& takes, std::optional<int64_t> lineType) {
    TripFill fill;
    for (auto& e : entries) {
        if (!takes(e)) continue;
        double room = trip.Maxweight - trip.Lweight;
        if (CountsAsNone(room) || CountsAsNone(e.Weight)) continue;
        // With Maxweight 1000, Lweight 700 and Weight 450, x is 300: the trip ends at 1000 and 150
        // stays in the entry for a later trip.
        double x = room > e.Weight ? e.Weight : room;
        // A trip filled to its room holds exactly its capacity, with no residue.
        trip.Lweight = x == room ? trip.Maxweight : trip.Lweight + x;
        int64_t type = lineType.value_or(e.Fttypeid);
        AddChange(fill.changes, e, type, x);
        e.Weight -= x;
        AddLine(fill.lines, trip, e, type, x);
    }
    return fill;
}

}  // namespace plans
