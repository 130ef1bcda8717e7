#pragma once

#include <string>
#include <string_view>

// The remaining-demand rule of a pen demand row (weight W, supplement share r,
// used weights ptuse U and ptsuse S): main demand ROUND((1-r)*W,2), supplement
// demand ROUND(r*W,2), computed by the database in the statement itself so
// that every view and generation step rounds alike.
namespace plans {

// Kilograms below this count as none: the sums of used weights carry
// floating-point residues, and a residue must not make a trip or a line.
inline constexpr double kNoWeightBelow = 0.005;
inline bool CountsAsNone(double kg) { return kg < kNoWeightBelow; }

// The SQL expressions over the columns of a demand row under `alias`
// ("fp" gives "fp.weight" and so on; an empty alias gives bare columns).
std::string MainDemandSql(std::string_view alias);             // ROUND((1-r)*W,2)
std::string SupplementDemandSql(std::string_view alias);       // ROUND(r*W,2)
std::string RemainingMainSql(std::string_view alias);          // ROUND((1-r)*W,2)-U
std::string RemainingSupplementSql(std::string_view alias);    // ROUND(r*W,2)-S
// The row has demand left: its remaining demand is at least kNoWeightBelow.
std::string MainDemandLeftSql(std::string_view alias);
std::string SupplementDemandLeftSql(std::string_view alias);

}  // namespace plans
