#pragma once

#include <optional>
#include <string>

// The maintenance calendar that the upkeep query adds to its rows.
namespace api {

// "m" and plantime from its 9th character on, that character left out when it
// is "0" ("2024-03-05" -> "m5"); nothing for a plantime shorter than 9 characters.
std::optional<std::string> UpkeepKey(const std::string& plantime);

// "2" not completed and planned before today, "0" not completed otherwise,
// "1" completed; the comparisons are of texts, `today` as year-month-day.
char UpkeepState(const std::string& flowCompeleted, const std::string& plantime, const std::string& today);

// upkeepName#planId#state#recordId#pushbackId
std::string UpkeepValue(const std::string& upkeepName, const std::string& planId, char state,
                        const std::string& recordId, const std::string& pushbackId);

}  // namespace api
