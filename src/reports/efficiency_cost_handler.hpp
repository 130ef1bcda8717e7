#pragma once

#include "reports/chart_frame.hpp"

// Feed conversion and feed cost per formula. Figures looked up by date are
// taken per day and rolled up over the period.
namespace reports {

extern const Chart kFeedEffZH;
extern const Chart kFeedEffCBFT;

void GetFeedEffZH(http::Context& c);
void GetFeedEffCBFT(http::Context& c);

}  // namespace reports
