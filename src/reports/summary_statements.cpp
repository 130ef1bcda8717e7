/*
 * Picks the name of a summary statement from request codes and builds the text of the process
 * analysis, working on the arguments and one constant table.
 */
#include "reports/summary_statements.hpp"

namespace reports {

namespace {

struct SummaryPair {
    std::string_view status;
    std::string_view genreZero;
    std::string_view otherGenre;
};

constexpr SummaryPair kSummaries[] = {
    {"0", "getAccuracyJSY", "getAccuracySCCJSY"}, {"1", "getAccuracyHFT", "getAccuracySFT"},
    {"2", "getAccuracyHNS", "getAccuracySNS"},    {"3", "getAccuracyHSC", "getAccuracySSC"},
    {"4", "getAccuracyHCC", "getAccuracySCC"},    {"5", "getAccuracyMC", "getAccuracySLCL"},
};

}  // namespace

std::optional<std::string> SummaryStatementName(std::string_view genre, std::string_view status,
                                                std::string_view isdate) {
    for (const SummaryPair& p : kSummaries) {
        if (p.status != status) continue;
        // Genre "0", status "1" and isdate "1" give "getAccuracyHFTDate"; genre "2", status "5"
        // and no isdate give "getAccuracySLCL".
        std::string name(genre == "0" ? p.genreZero : p.otherGenre);
        if (isdate == "1") name += "Date";
        return name;
    }
    return std::nullopt;
}

std::string ProcessAnalysisSql(std::string_view sql, size_t mixers) {
    std::string out(sql);
    // The clause goes at the very end, so the statement must know the alias d and end inside its
    // WHERE conditions. Two mixers add " AND d.tmrtname IN (?, ?)"; with none it is left out, as
    // an empty list is not valid SQL.
    if (mixers > 0) {
        out += " AND d.tmrtname IN (";
        for (size_t i = 0; i < mixers; ++i) out += i ? ", ?" : "?";
        out += ')';
    }
    out += " ORDER BY d.intime";
    return out;
}

}  // namespace reports
