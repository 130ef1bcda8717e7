#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xlsx/zip_archive.hpp"

namespace xlsx {

// One sheet row: the texts of its cells by column, A first.
using Row = std::vector<std::string>;

// An xlsx workbook read from memory: its sheets by name and their rows as
// texts. Cells give their raw values: shared and inline strings as their
// text (rich-text runs joined, phonetic runs left out), numbers, booleans,
// errors and formula results as written in the cell, without number formats.
class Workbook {
public:
    // Reads the package relationships and the workbook part. Throws Error
    // when the bytes are not a zip, not a workbook, or pass the limits.
    explicit Workbook(std::string bytes, Limits limits = {});
    ~Workbook();
    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;

    // Whether the workbook counts its day numbers from 1904-01-01 (Excel for
    // Mac's date system) rather than from 1899-12-30.
    bool Date1904() const;

    // The sheet names in workbook order.
    std::vector<std::string> SheetNames() const;

    // The first `maxRows` rows of the named sheet (exact name), nullopt when
    // the workbook has no such sheet. Rows follow their row numbers: a row
    // the sheet leaves out comes as an empty row, rows after the last
    // non-empty one are dropped. A row holds cells up to its last cell with
    // a value; a cell left out before that comes as an empty text. Rows and
    // cells without an "r" reference follow the previous one. Throws Error
    // when the sheet's part is missing, broken or too large.
    std::optional<std::vector<Row>> Rows(const std::string& sheet,
                                         std::size_t maxRows = std::numeric_limits<std::size_t>::max());

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace xlsx
