#pragma once

namespace http {
class Context;
}

// The tabular reports answered by the query runner: the feeding-accuracy
// summary and the loading-process analysis.
namespace reports {

// POST /authdata/summary: one of the summary statements, chosen by
// "genre", "status" and "isdate", as a page or as a workbook download.
void GetSummary(http::Context& c);

// POST /authdata/processAnalysist: a named statement narrowed to the mixers
// of "tmrtname" and ordered by time, in a transaction.
void GetProcessAnalysis(http::Context& c);

}  // namespace reports
