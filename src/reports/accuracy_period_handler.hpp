#pragma once

#include "reports/chart_frame.hpp"

// Loading-accuracy figures of the whole farm per period: plan accuracy,
// automatic against manual loadings, cancelled loadings.
namespace reports {

extern const Chart kAccuracyAllJH;
extern const Chart kAccuracyAllHL;
extern const Chart kAccuracyAllQX;

void GetAccuracyAllJH(http::Context& c);
void GetAccuracyAllHL(http::Context& c);
void GetAccuracyAllQX(http::Context& c);

}  // namespace reports
