#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace restful {

// The most a spreadsheet cell holds, in UTF-16 code units (a character beyond
// U+FFFF takes two).
inline constexpr std::size_t kCellCharacters = 32767;

// A text as a workbook cell stores it, in the "_xHHHH_" escapes that a cell's
// XML reads back: control characters (tab and line feed aside) and U+FFFE,
// U+FFFF, which XML cannot hold, as their escape; a piece that could read as
// an escape ("_x" and four hex digits) with its "_" as "_x005F_", so that
// every reader gives the text back as written; bytes that are no UTF-8 as
// U+FFFD. The text is cut to
// kCellCharacters units, each escape counted as the one character it stands
// for, never inside a character; `cut` says whether it was cut.
std::string StoredCellText(std::string_view text, bool& cut);

}  // namespace restful
