#pragma once

// Every chart endpoint's statement, for the checks that hold for all of them.
#include <array>

#include "reports/accuracy_period_handler.hpp"
#include "reports/accuracy_series_handler.hpp"
#include "reports/chart_frame.hpp"
#include "reports/efficiency_cost_handler.hpp"
#include "reports/efficiency_intake_handler.hpp"

namespace reportstest {

inline const std::array<const reports::Chart*, 12> kAllCharts = {
    &reports::kFeedEffMR,     &reports::kFeedEffSL,     &reports::kFeedEffHL,     &reports::kFeedEffZH,
    &reports::kFeedEffCBFT,   &reports::kAccuracyAllFT, &reports::kAccuracyAllNQ, &reports::kAccuracyAllCC,
    &reports::kAccuracyAllLS, &reports::kAccuracyAllJH, &reports::kAccuracyAllHL, &reports::kAccuracyAllQX};

}  // namespace reportstest
