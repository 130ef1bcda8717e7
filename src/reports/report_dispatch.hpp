#pragma once

#include <cstdint>
#include <string_view>

#include "db/value.hpp"

// Which shaper a named report's rows go to, chosen by the report's name.
namespace reports {

enum class ReportShaper {
    None,           // no shaper: the payload is null
    Accuracy,       // getAccuracy
    AccuracyV2,     // getAccuracyV2
    AccuracyV3,     // getAccuracyV3
    AccuracyV4,     // getAccuracyV4, with the sum statement
    AccuracyV5,     // getAccuracyV5
    AccuracyV6,     // getAccuracyV6
    AccuracyV7,     // getAccuracyV7
    AccuracyV8,     // getAccuracyV8
    AccuracyV9,     // getAccuracyV9
};

struct ReportDispatch {
    ReportShaper shaper = ReportShaper::None;
    // "downloadPlanSFJD": the extra feed columns are counted by countfl.
    bool countsColumns = false;
    // "getprocessAnalysisTB": the process curve is completed by the scale curve.
    bool weightCurve = false;

    bool operator==(const ReportDispatch&) const = default;
};

// The key is the whole name when it is one of the whole names of the table,
// else its first 10 bytes (a shorter name has none); compared byte for byte.
ReportDispatch DispatchOf(std::string_view name);

// The count of extra feed columns from countfl's flcount: a whole number as
// it is, whether it came as a number or as a decimal text; 0 for anything
// else (missing, a fraction, another text).
int64_t ExtraColumnCount(const db::Value* flcount);

}  // namespace reports
