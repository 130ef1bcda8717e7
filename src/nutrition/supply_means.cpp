/*
 * Accumulates nutrient values day by day, plain and weighted by two daily factors, and turns the
 * sums into rounded means once AddDay has seen the days.
 */
#include "nutrition/supply_means.hpp"

#include "nutrition/figures.hpp"

namespace nutrition {

DayFactors FactorsOf(const db::RowSet& factorRows) {
    if (factorRows.size() < 2) return {};
    return {FigureOf(factorRows.Cell(0, "actualweightminus")), FigureOf(factorRows.Cell(1, "actualweightminus"))};
}

void SupplySums::AddDay(const db::RowSet& nutrientRows, DayFactors factors) {
    if (nutrientRows.empty()) return;
    for (std::string_view key : kNutrientKeys) {
        double v = FigureOf(nutrientRows.Cell(0, key));
        std::string k(key);
        sums_.plain[k] += v;
        sums_.h[k] += factors.h * v;
        sums_.s[k] += factors.s * v;
    }
}

Supply SupplySums::Means(size_t days) const {
    Supply out;
    double n = static_cast<double>(days);
    // AddDay creates a key in all three maps together, so at() finds it; with no sums the loop
    // never divides, even for zero days.
    for (const auto& [key, sum] : sums_.plain) {
        out.plain[key] = Round3(sum / n);
        out.h[key] = Round3(sums_.h.at(key) / n);
        out.s[key] = Round3(sums_.s.at(key) / n);
    }
    return out;
}

}  // namespace nutrition
