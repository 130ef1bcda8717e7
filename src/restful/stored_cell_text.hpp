#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace restful {

// The most characters a spreadsheet cell holds.
inline constexpr std::size_t kCellCharacters = 32767;

// A text as a workbook cell stores it: a piece that reads like the escape
// "_xHHHH_" gets its "_" escaped as "_x005F_", so that every reader gives the
// text back as written; and the whole is cut to kCellCharacters characters
// (never inside a character or an escape). `cut` says whether it was cut.
std::string StoredCellText(std::string_view text, bool& cut);

}  // namespace restful
