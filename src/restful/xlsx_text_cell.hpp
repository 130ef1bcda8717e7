#pragma once

#include <string>

#include <xlsxwriter.h>

namespace restful {

// Writes a text in its stored form (StoredCellText) into a text cell of a
// constant-memory sheet, whatever the length of that form: the writer refuses
// more than 32,767 characters of it, counting an escape as seven, where a cell
// holds 32,767 of the characters the escapes stand for.
lxw_error WriteStoredText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const std::string& stored);

}  // namespace restful
