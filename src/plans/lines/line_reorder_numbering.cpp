/*
 * Works out new line numbers for moving one mixer's lines, in memory only. Positions live in
 * `number`, which starts as 1..n and is changed by passes that build on each other, so their order
 * matters. Each line ends up in the answer once.
 */
#include "plans/lines/line_reorder_numbering.hpp"

#include <vector>

namespace plans {

std::optional<SortWrites> PlanBlockReorder(std::span<const lpplandtl1> lines, int64_t tmrid, int64_t sort) {
    const int64_t n = static_cast<int64_t>(lines.size());
    std::vector<int64_t> number(lines.size());
    int64_t old = 0;
    int64_t k = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        number[i] = static_cast<int64_t>(i) + 1;
        if (lines[i].Tmrid != tmrid) continue;
        // For a mixer without lines here old and k stay 0, so the shifts by k below change
        // nothing.
        if (old == 0) old = number[i];
        ++k;
    }

    // The target: the first line of the mixer found at the position when it
    // lies before the block, otherwise that mixer's last line.
    int64_t t = sort;
    // A position outside 1..n is used as sent.
    if (t >= 1 && t <= n) {
        const int64_t m = lines[static_cast<size_t>(t - 1)].Tmrid;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].Tmrid != m) continue;
            t = number[i];
            if (t < old) break;
        }
    }
    if (t == old) return std::nullopt;

    std::vector<bool> written(lines.size(), false);
    SortWrites writes;
    auto write = [&](size_t i) {
        written[i] = true;
        writes.push_back({lines[i].Id, lines[i].Pastureid, number[i]});
    };

    // The block's lines get consecutive numbers from t on, even when they lay apart.
    int64_t next = t;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Tmrid == tmrid) {
            number[i] = next++;
            write(i);
        }
    }

    if (old > t) {
        for (size_t i = 0; i < lines.size(); ++i) {
            // One line moved from 3 to 1 takes 1, and the lines at 1 and 2 get 2 and 3.
            if (lines[i].Tmrid != tmrid && number[i] >= t) {
                number[i] += k;
                write(i);
            }
        }
    } else {
        // The end pass follows the block's own numbers and the mixer met at t.
        int64_t u = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (number[i] == t) {
                u = lines[i].Tmrid;
            } else if (u != 0 && lines[i].Tmrid == u) {
                t = number[i];
            }
        }
        // With mixers A, B, C and A moved to 3, A already holds 3, t stays 3, and B and C drop
        // from 2 and 3 to 1 and 2.
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].Tmrid != tmrid && number[i] >= old && number[i] <= t) {
                number[i] -= k;
                write(i);
            }
        }
    }

    for (size_t i = 0; i < lines.size(); ++i) {
        if (!written[i]) write(i);
    }
    return writes;
}

}  // namespace plans
