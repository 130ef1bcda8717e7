#pragma once

#include <string>
#include <string_view>

#include "db/value.hpp"

namespace restful {

// A finished workbook, ready to be sent as the attachment.
struct Workbook {
    static constexpr std::string_view kAttachmentName = "Workbook.xlsx";
    static constexpr std::string_view kContentType =
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    std::string bytes;
};

// Runs the SELECT on the shared engine and writes its rows into a workbook
// with one sheet "Sheet1": a header row of column names, then one row per
// result row, every cell a text cell (values typed by getValue, NULL and
// "<nil>" left empty). Refuses a text holding ";"; a failed statement throws
// its DbError; a workbook that cannot be written whole (a text beyond the
// cell limit, too many rows) throws core::Error and nothing is returned.
Workbook QueryByXlsx(const std::string& sql, const db::Params& params);

}  // namespace restful
