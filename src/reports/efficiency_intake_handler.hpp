#pragma once

#include "reports/chart_frame.hpp"

// Feeding-efficiency charts: dry matter against milk of the lactating pens,
// leftover per pen, mixing time. Figures looked up by date are taken per day
// and summed over the period.
namespace reports {

extern const Chart kFeedEffMR;
extern const Chart kFeedEffSL;
extern const Chart kFeedEffHL;

void GetFeedEffMR(http::Context& c);
void GetFeedEffSL(http::Context& c);
void GetFeedEffHL(http::Context& c);

}  // namespace reports
