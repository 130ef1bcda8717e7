#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Which statements the accuracy summary and the process analysis run.
namespace reports {

// The summary statement for the codes of the request, each compared as whole
// text: `status` "0" to "5" picks the summary, `genre` "0" the first family
// and any other text the second, `isdate` "1" the per-date form ("Date"
// appended). Nothing for any other status.
std::optional<std::string> SummaryStatementName(std::string_view genre, std::string_view status,
                                                std::string_view isdate);

// The process-analysis statement narrowed to `mixers` mixer names (one "?"
// each, joined to the statement's own conditions by AND) and ordered by time.
std::string ProcessAnalysisSql(std::string_view sql, size_t mixers);

}  // namespace reports
