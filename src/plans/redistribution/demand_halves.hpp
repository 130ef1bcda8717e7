#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/session.hpp"

// The demand halves of pen demand rows: each row gives a main half (line type
// 1) and a supplement half (line type 0) with its remaining demand.
namespace plans {

struct DemandHalf {
    int64_t Id = 0;  // the pen demand row
    int64_t Times = 0;
    int64_t Fttype = 0;  // 1 main, 0 supplement
    double Weight = 0;   // remaining demand of this half; NULL reads 0
    int64_t Barid = 0;
    std::string Barname;
    std::string Ptid;  // the row's formulas as decimal texts
    std::string Ptsid;
};

// The halves of the farm's rows whose main or supplement formula is `formula`.
// Ordered by pen name, shift, main half first, row id. Throws db::DbError.
std::vector<DemandHalf> FormulaHalves(db::Session& session, int64_t farm, int64_t formula);

// The halves of one pen's rows in one shift, in the same order.
std::vector<DemandHalf> PenHalves(db::Session& session, int64_t farm, int64_t pen, int64_t times);

}  // namespace plans
