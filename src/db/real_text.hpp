#pragma once

#include <string>

namespace db {

// A FLOAT or DOUBLE value as the database server writes it in text form:
// the shortest digits that read back (at most 6 significant digits for a
// FLOAT), in plain decimal unless the decimal point would lie more than 15
// places to the right of them or 15 zeros to the left of them, where it is
// "1.5e25" / "1e-16" (no "+", no leading zeros); with `decimals` below 31 (a
// column of fixed decimals) exactly that many decimals.
std::string RealText(double v, bool isFloat, unsigned decimals);

}  // namespace db
