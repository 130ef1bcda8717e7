#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "db/row_set.hpp"

// The supply side of the judgement: day values of the rations averaged over a
// list of days, plain and weighted by the two factors of each day.
namespace nutrition {

// The 21 nutrient keys of the supply maps, in the judgement's row order.
inline constexpr std::array<std::string_view, 21> kNutrientKeys = {
    "dry",     "nm",  "nuint", "cp",       "ca",      "p",      "nmd",   "cpd",     "fat",     "starch", "ndf",
    "cndf",    "adf", "cad",   "pd",       "trans35f", "trans4f", "jcrate", "uprice", "upriced", "kprice"};

using SupplyMap = std::map<std::string, double, std::less<>>;

// Plain, H-weighted and S-weighted means: all 21 keys in each, or all empty.
struct Supply {
    SupplyMap plain, h, s;
    bool empty() const { return plain.empty(); }
};

// The two factors of a day: the first and second rows' actualweightminus;
// both 0 with fewer than two rows.
struct DayFactors {
    double h = 0;
    double s = 0;
};
DayFactors FactorsOf(const db::RowSet& factorRows);

// Sums of the days seen so far.
class SupplySums {
public:
    // One day: the first nutrient row's value of each key (0 when not a
    // figure) added plain and times each factor. No row adds nothing.
    void AddDay(const db::RowSet& nutrientRows, DayFactors factors);
    // Each sum divided by the number of days (days without rows included) and
    // rounded to three decimals.
    Supply Means(size_t days) const;

private:
    Supply sums_;
};

}  // namespace nutrition
