#include "restful/xlsx_text_cell.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace restful {

namespace {

// The most characters of a text the writer takes, counted as it counts them
// (its own LXW_STR_MAX, which its headers do not give).
constexpr std::size_t kWriterCharacters = 32767;

}  // namespace

lxw_error WriteStoredText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const std::string& stored) {
    if (lxw_utf8_strlen(stored.c_str()) <= kWriterCharacters) {
        return worksheet_write_string(sheet, row, col, stored.c_str(), nullptr);
    }
    // A longer stored form: the writer makes the cell from a stand-in (its
    // place and checks), and the cell is given the stored form. The sheet's
    // current row keeps its cells in `array` until the next row is written;
    // the cell frees its text with free().
    if (!sheet->optimize) return LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED;
    if (lxw_error err = worksheet_write_string(sheet, row, col, "_", nullptr); err != LXW_NO_ERROR) return err;
    lxw_cell* cell = sheet->array ? sheet->array[col] : nullptr;
    if (!cell || cell->type != INLINE_STRING_CELL || cell->row_num != row || cell->col_num != col) {
        return LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED;
    }
    auto* copy = static_cast<char*>(std::malloc(stored.size() + 1));
    if (!copy) return LXW_ERROR_MEMORY_MALLOC_FAILED;
    std::memcpy(copy, stored.c_str(), stored.size() + 1);
    std::free(cell->u.string);
    cell->u.string = copy;
    return LXW_NO_ERROR;
}

}  // namespace restful
