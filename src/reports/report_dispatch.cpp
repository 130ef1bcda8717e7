/*
 * Maps a report's name to the shaper of its rows, trying the whole names first and the ten-byte
 * prefixes second, and reads the count of extra columns that one of the reports needs.
 */
#include "reports/report_dispatch.hpp"

#include <cmath>
#include <utility>

namespace reports {

namespace {

// These must be tried before the prefixes: getFeedEffHL would otherwise match getFeedEff and go to
// Accuracy instead of AccuracyV2.
constexpr std::pair<std::string_view, ReportShaper> kWholeNames[] = {
    {"getFeedEffHL", ReportShaper::AccuracyV2},     {"getFeedEffMR", ReportShaper::AccuracyV2},
    {"getHomepageCB", ReportShaper::AccuracyV2},    {"getAccuracyAllHL", ReportShaper::AccuracyV2},
    {"getAccuracyAllJH", ReportShaper::AccuracyV2}, {"getAccuracyAllQX", ReportShaper::AccuracyV2},
    {"judgenurFTReportDetail", ReportShaper::AccuracyV8},
};

// Each prefix must be exactly kKeyBytes long, since it is compared with a key of that length; a
// shorter or longer one would never match.
constexpr std::pair<std::string_view, ReportShaper> kPrefixes[] = {
    {"getAccuraa", ReportShaper::AccuracyV2}, {"getAccurac", ReportShaper::Accuracy},
    {"getFeedEff", ReportShaper::Accuracy},   {"getHomepro", ReportShaper::AccuracyV3},
    {"getprocess", ReportShaper::AccuracyV3}, {"downloadPl", ReportShaper::AccuracyV9},
    {"getJT1Accu", ReportShaper::AccuracyV6}, {"getMateria", ReportShaper::AccuracyV4},
    {"getPriceAn", ReportShaper::AccuracyV5}, {"judgenurFT", ReportShaper::AccuracyV7},
};

constexpr size_t kKeyBytes = 10;

}  // namespace

ReportDispatch DispatchOf(std::string_view name) {
    for (const auto& [whole, shaper] : kWholeNames)
        if (name == whole) return {shaper};
    if (name.size() < kKeyBytes) return {};
    std::string_view key = name.substr(0, kKeyBytes);
    for (const auto& [prefix, shaper] : kPrefixes) {
        if (key != prefix) continue;
        // Both flags need the full name, so other reports under the same prefix share the shaper
        // with the flags off.
        return {shaper, name == "downloadPlanSFJD", name == "getprocessAnalysisTB"};
    }
    return {};
}

int64_t ExtraColumnCount(const db::Value* flcount) {
    if (!flcount) return 0;
    if (flcount->kind() == db::Value::Kind::Double) {
        // A whole double in the range of int64 (2^63 itself is not).
        double d = flcount->AsDouble();
        // The bound lies just below 2^63, which keeps the cast defined. 3.0 gives 3, while 2.5 and
        // infinity give 0.
        return std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18 ? static_cast<int64_t>(d) : 0;
    }
    return flcount->ToInt64().value_or(0);
}

}  // namespace reports
