#pragma once

#include "reports/chart_frame.hpp"

// Loading-accuracy charts with one series per formula, cow class, trip name,
// or pen and shift.
namespace reports {

extern const Chart kAccuracyAllFT;
extern const Chart kAccuracyAllNQ;
extern const Chart kAccuracyAllCC;
extern const Chart kAccuracyAllLS;

void GetAccuracyAllFT(http::Context& c);
void GetAccuracyAllNQ(http::Context& c);
void GetAccuracyAllCC(http::Context& c);
void GetAccuracyAllLS(http::Context& c);

}  // namespace reports
