#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/clock.hpp"

namespace api {

// Normalises a date cell to year-month-day with "-": the empty text gives
// today's local date, a whole number is a spreadsheet day number (days after
// 1899-12-30, or after 1904-01-01 in a workbook of the 1904 date system),
// eight characters with two "-" are month-day-two-digit-year, valid dates
// written year-month-day with "-", "/" or "." are kept with "-", and an ISO
// date and time (a date cell's text) gives its day. Anything else throws core::Error.
std::string TransfTime(std::string_view text, const core::NanoClock& clock = core::UnixNanos, bool date1904 = false);

// A column list of the import form: split at ",", entries trimmed of
// blanks, empty entries dropped.
std::vector<std::string> SplitColumnList(std::string_view text);

// The statement names of the import form: split at ",", every blank removed.
std::vector<std::string> SplitStatementNames(std::string_view text);

// Whether the text is a decimal number (sign, digits, fraction, exponent)
// that a double holds and that is not below 0.
bool IsNonNegativeNumber(std::string_view text);

struct ImportColumns {
    std::vector<std::string> required;
    std::vector<std::string> dates;
    std::vector<std::string> numbers;
    bool date1904 = false;  // the workbook's day numbers count from 1904-01-01
};

// The row object of a data row: column name (header text) -> cell text, for
// the cells the row holds up to the header's width; a later column of the
// same name wins.
nlohmann::json RowObject(const std::vector<std::string>& header, const std::vector<std::string>& cells);

// The checks of one row in their order: dates rewritten, required columns
// present and filled, numbers not negative (an empty or missing one becomes
// the integer 0). The message of the first failing entry, or nothing.
std::optional<std::string> CheckRow(nlohmann::json& row, const ImportColumns& columns,
                                    const core::NanoClock& clock = core::UnixNanos);

}  // namespace api
